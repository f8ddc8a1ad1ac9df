#pragma once

#include <zelk/device.h>
#include <zelk/device_types.h>
#include <zelk/export.h>
#include <zelk/image.h>
#include <zelk/types.h>

#include <cstdint>

namespace Zelk {

// One 2D camera of a listed device, driven directly, beside the Solo and Duet models: open and close,
// one software-triggered frame (Capture), a hardware-triggered burst of up to 32 frames into a grab
// buffer (StartGrabbing, then for instance Projector::ProjectAndTrigger), and the camera's settings.
//
// The camera object is the device's own, shared with every user of the device: Open and Close open
// and close it for all of them, and a model that closes the device closes it here too.
//
// A Camera is a value. Open (or Capture and StartGrabbing, when needed) gives the value on which it
// is called a capture image, a grab image and a grab buffer; copies made afterwards share them, and
// Close on any of them releases them, after which the other copies find them gone and fail cleanly.
// Calls on one value, or on copies that share its images, come from one thread at a time.
//
// Failures return false (-1 or 0 for the getters of numbers, an invalid Image for the image getters)
// and store the last-error message; the last-error code is set by Create (104 when the device lacks
// the camera) and by the refusals of out-of-range arguments (416) and of a region change while a grab
// is armed (400), and is left as it was otherwise.
class ZELK_API Camera : public Handle {
 public:
  // A handle on the left (CameraID_Left) or right (CameraID_Right) camera of the device; all zero
  // when the device is invalid or has no such camera.
  static Camera Create(const Device& device, CameraID camera_id);
  // Closes the camera when it is open, for every user of the device, and frees the handle (every
  // copy becomes invalid). The images it handed out stay valid.
  static void Destroy(Camera camera);

  // The handle and the device it names are valid, and the device has the camera.
  bool IsValid() const;
  bool IsOpen() const;
  bool Open();
  bool Close();

  // One software-triggered frame into the capture image (BGR8 on a colour camera, else Mono8).
  bool Capture();
  Image GetCaptureImg() const;

  bool IsColorCamera() const;
  int GetWidth() const;
  int GetHeight() const;
  float GetGain() const;
  bool SetGain(float gain);
  bool GetGainRange(float* min, float* max) const;
  float GetExposureTime() const;  // microseconds
  bool SetExposureTime(float us);
  float GetGamma() const;
  bool SetGamma(float gamma);
  bool GetGammaRange(float* min, float* max) const;
  bool SetBandwidth(float bandwidth);
  bool GetROI(ROI& roi) const;
  // Refused with 400 while this value's grab is armed (StopGrabbing first): the armed frames are laid
  // out at the region's size.
  bool SetROI(const ROI& roi);

  // Arms a burst of count frames (1 to 32) into the grab buffer; frames arrive as the board triggers
  // the camera. The buffer follows the camera's current region.
  bool StartGrabbing(int count);
  bool StopGrabbing();
  // Frames grabbed and frames lost in the armed burst; -1 when the camera is not open.
  int GetGrabbingImgBufferCount() const;
  int GetFailedGrabbingCount() const;
  // Copies frame `position` (0 to 31) of the grab buffer into the Mono8 grab image and returns it;
  // every call returns the same image, so a later call overwrites what an earlier one showed.
  Image GetGrabbingImg(int position);

 private:
  Image m_capture_img;
  Image m_grabbing_img;
  // The grab buffer: a key into the library's table of grab buffers, never reused, so a copy that
  // outlives a Close finds no buffer rather than freed memory; 0 when there is none.
  std::uint64_t m_grabbing_imgs = 0;
};

}  // namespace Zelk
