// The module PyZelk. Its contents are registered in one fixed order: a class or enum that a later
// registration takes as a default value comes first, the module-scope names of a later enum replace
// those of an earlier one, and signatures name a Python class only once it exists.
#include "bindings.h"

PYBIND11_MODULE(PyZelk, m) {
  using namespace PyZelk;
  BindVersionAndErrors(m);
  BindSize(m);
  BindROI(m);
  BindROIRange(m);
  BindCameraID(m);
  BindPortType(m);
  BindCameraTempSelector(m);
  BindProjectorColor(m);
  BindBalanceSelector(m);
  BindNetworkType(m);
  BindNetworkDevice(m);
  BindSoloCustomTransformCoordinate(m);
  BindDuetCustomTransformCoordinate(m);
  BindDeviceInfo(m);
  BindDevice(m);
  BindSystemListDeviceType(m);
  BindPointMapUnit(m);
  BindListing(m);
  BindImageType(m);
  BindImageFunctions(m);
  BindImageAndScalarMaps(m);
  BindPointMapType(m);
  BindPointMapFunctions(m);
  BindPointMapAndNormals(m);
  BindSystem(m);
  BindSoloOptions(m);
  BindSmoothnessLevel(m);
  BindCaptureMode(m);
  BindSolo(m);
  BindDuetOptions(m);
  BindDuet(m);
}
