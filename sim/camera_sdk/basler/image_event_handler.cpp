/*
 * Supplies empty callbacks, so that a handler overrides only the events it needs.
 */
#include "pylon/BaslerUniversalInstantCamera.h"

namespace Pylon {

void CBaslerUniversalImageEventHandler::OnImagesSkipped(CBaslerUniversalInstantCamera&, size_t) {}
void CBaslerUniversalImageEventHandler::OnImageGrabbed(CBaslerUniversalInstantCamera&,
                                                       const CBaslerUniversalGrabResultPtr&) {}
void CBaslerUniversalImageEventHandler::OnImageEventHandlerRegistered(CBaslerUniversalInstantCamera&) {}
void CBaslerUniversalImageEventHandler::OnImageEventHandlerDeregistered(CBaslerUniversalInstantCamera&) {}
// The handler must come from a plain new and must not be touched after this call; the virtual
// destructor lets derived parts be destroyed too.
void CBaslerUniversalImageEventHandler::DestroyImageEventHandler() { delete this; }
CBaslerUniversalImageEventHandler::~CBaslerUniversalImageEventHandler() = default;

}  // namespace Pylon
