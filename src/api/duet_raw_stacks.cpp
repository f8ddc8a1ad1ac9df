/*
 * Collects one camera's frame buffers and HDR state from a Duet's record into a RawStacks, whose
 * pointers borrow from the record.
 */
#include "api/duet_raw_stacks.h"

#include "reconstruction/camera_image_info.h"

namespace Zelk {

RawStacks DuetRawStacks(const DuetTarget& target, bool right) {
  const DuetImpl& record = *target.record;
  const std::unique_ptr<Buffer>* buffers = right ? record.right_frame_buffers : record.left_frame_buffers;
  RawStacks stacks;
  stacks.single = buffers[DuetImpl::kSingleExposure].get();
  // The HDR stacks follow the first buffer: hdr[0] is buffers[1], hdr[2] is buffers[3]. Empty
  // slots give null.
  for (int i = 0; i < 3; ++i) stacks.hdr[i] = buffers[1 + i].get();
  stacks.hdr_on = record.hdr_on;
  stacks.hdr_count = record.hdr_count;
  stacks.images = target.left ? GetCaptureImageCount(target.left->GetCameraInfo().serial_number) : 0;
  return stacks;
}

const Image& DuetImageOf(const DuetImpl& record, bool right) { return right ? record.right_image : record.left_image; }

}  // namespace Zelk
