/*
 * Implements the public Camera calls on top of the device's Camera2D objects. A handle holds a
 * slot and id, two images and a grab buffer key. The registry record in that slot gives the device
 * and camera index, which are resolved anew for an operation, so a stale handle is refused. Open
 * makes the images and the buffer that capturing and grabbing fill, Close releases them, and
 * Destroy frees the slot. StartGrabbing marks the buffer armed, SetROI refuses while that mark
 * stands, and StopGrabbing clears it.
 */
#include <zelk/camera.h>

#include <memory>

#include "api/device_slots.h"
#include "api/grab_buffers.h"
#include "api/handle_registry.h"
#include "api/public_call.h"
#include "foundation/error_codes.h"

namespace Zelk {
namespace {

constexpr spdlog::level::level_enum kError = spdlog::level::err;

// The camera that a Camera handle names, reached through its Device: the handle's id, the Device's
// id and the device's camera at the recorded index must all be current.
struct CameraTarget {
  Handle device;
  int index = 0;
  std::shared_ptr<Camera2D> camera;
};

// Goes from the registry record to the device and then to its camera. On false the target may be
// half filled, so callers read it only after true. No device lock is held on return; Open, Close
// and Destroy take it afterwards through LockCamera.
bool Resolve(const Handle& handle, CameraTarget* target) {
  CameraSystem& cameras = Registry().cameras;
  CameraImpl record;
  {
    const auto lock = cameras.Lock();
    // The check and the copy share one lock, so the slot cannot be deallocated between them. The
    // lock ends with this block, and the device lookup below works on the copy.
    if (!cameras.IsValid(handle)) return false;
    record = cameras.At(handle.slot);
  }
  target->device = {record.device_slot, record.device_id};
  target->index = record.camera_index;
  const std::shared_ptr<ListedDevice> device = FindDevice(target->device);
  if (!device) return false;
  target->camera = device->Acquisition().GetCamera(record.camera_index);
  // A true result guarantees a non-null camera, which OpenCamera and IsOpen dereference without
  // checking again.
  return target->camera != nullptr;
}

// The camera of a valid handle under its device's open lock, for opening and closing it; null when
// the handle or its device has gone meanwhile.
std::shared_ptr<Camera2D> LockCamera(const CameraTarget& target, LockedDevice* locked) {
  *locked = LockDevice(target.device);
  if (!*locked) return nullptr;
  // Fetched again under the lock instead of using target.camera, which was looked up before the
  // lock was held.
  return (*locked)->Acquisition().GetCamera(target.index);
}

// The camera when it is open, as each operation checks it first: an invalid handle is logged as
// "Camera is not valid!" (warning, not stored); a camera that is not open as "Camera is not Open!"
// under the operation's name, stored unless `quiet`, in which case it is only a warning.
std::shared_ptr<Camera2D> OpenCamera(const PublicCall& call, const Handle& handle, bool quiet = false) {
  CameraTarget target;
  const bool valid = Resolve(handle, &target);
  // An invalid handle leaves two records: SetGain, for example, logs this line under "IsOpen" and
  // then "Camera is not Open!" under its own name.
  if (!valid) LogRecord(spdlog::level::warn, "IsOpen", "Camera is not valid!");
  // The returned shared_ptr keeps the camera object alive for the whole operation.
  if (valid && target.camera->IsOpen()) return target.camera;
  if (quiet) {
    call.Log(spdlog::level::warn, "Camera is not Open!");
  } else {
    call.Note(kError, "Camera is not Open!");
  }
  return nullptr;
}

// Reads the camera's current size; false after storing "Failed GetWidth!" or "Failed GetHeight!".
bool ReadSize(const PublicCall& call, Camera2D& camera, Size* size) {
  // Camera2D calls return 0 for success, the reverse of the bool results in this layer. The width
  // may already be written when the height fails, so `size` counts only on true.
  if (camera.GetWidth(&size->width) != 0) {
    call.Note(kError, "Failed GetWidth!");
    return false;
  }
  if (camera.GetHeight(&size->height) != 0) {
    call.Note(kError, "Failed GetHeight!");
    return false;
  }
  return true;
}

// Makes `image` an image of `type` and `size`, keeping it when it already is one; an image of
// another type or size (the camera's region changed) is replaced.
bool FitImage(Image* image, ImageType::Enum type, Size size) {
  if (image->IsValid()) {
    const Size have = image->GetSize();
    // A Mono8 image of 1280x1024 is kept for the same request, but replaced once the region is
    // 640x512 or the type is BGR8.
    if (image->GetType() == type && have.width == size.width && have.height == size.height) return true;
    // Must come before the assignment below, after which this field no longer names the old image.
    Image::Destroy(*image, true);
  }
  *image = Image::Create(type, size);
  // If creation fails, the field holds an invalid image, so the next call skips the block above
  // and tries again.
  return image->IsValid();
}

// Every format other than BGR is treated as Mono8. Open and Capture both choose the type here, so
// a capture at an unchanged region and format reuses the image Open made.
ImageType::Enum CaptureImageType(Camera2D& camera) {
  return camera.GetCameraPixelFormat() == PixelFormat_BGR ? ImageType::BGR8 : ImageType::Mono8;
}

// Releases what a value holds of its images and grab buffer.
void ReleaseResources(Image* capture, Image* grab, std::uint64_t* buffer) {
  // The key is zeroed along with the release. Create returns 0 when it fails, so 0 names no buffer
  // and a later Open makes a new one.
  GrabBuffers::Instance().Release(*buffer);
  *buffer = 0;
  if (capture->IsValid()) Image::Destroy(*capture, true);
  if (grab->IsValid()) Image::Destroy(*grab, true);
}

// Reads one float through `get`; 0 after logging and storing `failure` with the code.
template <typename Get>
float ReadFloat(const PublicCall& call, const Handle& handle, const char* failure, Get get) {
  const std::shared_ptr<Camera2D> camera = OpenCamera(call, handle);
  if (!camera) return 0.0f;
  float value = 0.0f;
  // A nonzero code discards whatever `get` wrote. The caller sees 0, which may also be a real
  // reading, so only the stored error tells the two apart.
  if (const int code = get(*camera, &value)) {
    call.Note(kError, "{}, ret={}", failure, code);
    return 0.0f;
  }
  return value;
}

// Runs one setter; false after logging and storing `failure`.
template <typename Set>
bool Apply(const PublicCall& call, const Handle& handle, const char* failure, Set set) {
  // GetROI and StopGrabbing run through here too, as their calls also return 0 on success.
  const std::shared_ptr<Camera2D> camera = OpenCamera(call, handle);
  if (!camera) return false;
  if (set(*camera) != 0) {
    call.Note(kError, "{}", failure);
    return false;
  }
  return true;
}

// Reads a range into min and max; false after storing `failure`.
template <typename Get>
bool ReadRange(const PublicCall& call, const Handle& handle, const char* failure, float* min, float* max, Get get) {
  const std::shared_ptr<Camera2D> camera = OpenCamera(call, handle);
  if (!camera) return false;
  // Tested after the camera, so a closed camera is reported before a null pointer. The message is
  // built on `failure`, for example "Failed GetGainRange! min or max is nullptr!".
  if (min == nullptr || max == nullptr) {
    call.Fail(Zelk_Error_InvalidInput, kError, "{} min or max is nullptr!", failure);
    return false;
  }
  // Read into a local first, so the caller's min and max stay untouched when the camera reports a
  // failure.
  FloatRange range;
  if (get(*camera, &range) != 0) {
    call.Note(kError, "{}", failure);
    return false;
  }
  *min = range.min;
  *max = range.max;
  return true;
}

}  // namespace

// Checks the device and its description first, then takes a slot, and only then asks the device
// for the camera. A failure before the allocation has nothing to undo; one after it must give the
// slot back.
Camera Camera::Create(const Device& device, CameraID camera_id) {
  return PublicCall("Create").Run(Camera{}, [&](const PublicCall& call) {
    const std::shared_ptr<ListedDevice> listed = FindDevice(device);
    if (!listed) {
      call.Note(kError, "The device used to create Camera is invalid!");
      return Camera{};
    }
    const BrixInfo& info = listed->Description();
    const CameraInfo* record = nullptr;
    int index = 0;
    // Two numberings meet here: the position in the device description (0 left, 1 right) and the
    // index that GetCamera takes (4 left, 2 right). Only the second is kept in the record.
    if (camera_id == CameraID_Left) {
      record = &info.cameras[0];
      index = 4;
    } else if (camera_id == CameraID_Right) {
      record = &info.cameras[1];
      index = 2;
    } else {
      call.Note(kError, "camid not support {}!", static_cast<int>(camera_id));
      return Camera{};
    }
    if (record->serial_number.empty()) {
      call.Note(kError, "Can not find this camera on board!");
      return Camera{};
    }
    CameraSystem& cameras = Registry().cameras;
    Camera camera;
    {
      const auto lock = cameras.Lock();
      const Handle handle = cameras.Allocate();
      // Slot 0 marks a failed allocation; the empty Camera is returned without a message from
      // here.
      if (handle.slot == 0) return Camera{};
      // The index stays 0 until the device has confirmed the camera. The caller does not have the
      // handle yet, so it cannot use the unfinished record.
      cameras.At(handle.slot) = CameraImpl{handle.id, device.slot, device.id, 0};
      camera.slot = handle.slot;
      camera.id = handle.id;
    }
    if (!listed->Acquisition().GetCamera(index)) {
      call.Note(kError, "CameraID not support {}!", static_cast<int>(camera_id));
      {
        const auto lock = cameras.Lock();
        cameras.Deallocate(camera);
      }
      // Set after the note, so that this more specific code replaces what the note stored.
      SetLastError(Zelk_Error_SoloCidInvalid);
      return Camera{};
    }
    const auto lock = cameras.Lock();
    cameras.At(camera.slot).camera_index = index;
    return camera;
  });
}

// Works on a copy of the handle: the caller's Camera keeps its old slot and id, and later calls
// refuse it because the id is no longer current.
void Camera::Destroy(Camera camera) {
  PublicCall("Destroy").Run([&](const PublicCall& call) {
    CameraSystem& cameras = Registry().cameras;
    {
      const auto lock = cameras.Lock();
      if (!cameras.IsValid(camera)) {
        call.Log(spdlog::level::warn, "Trying to destroy an invalid Camera!");
        return;
      }
    }
    call.Log(spdlog::level::debug, "");
    CameraTarget target;
    bool still_open = false;
    // A handle whose device has gone passes the registry check above but fails here. Closing is
    // then skipped, and the slot is freed all the same.
    if (Resolve(camera, &target)) {
      // Local to this block, so the device lock is released before the registry lock is taken
      // below.
      LockedDevice locked;
      const std::shared_ptr<Camera2D> device_camera = LockCamera(target, &locked);
      if (device_camera && device_camera->IsOpen()) {
        device_camera->Close();
        // The camera is asked again instead of relying on the result of Close, because the answer
        // decides whether its grab buffer may be freed.
        still_open = device_camera->IsOpen();
      }
    }
    {
      const auto lock = cameras.Lock();
      cameras.Deallocate(camera);
    }
    // The handle's images stay with the application; its grab buffer is unreachable from now on and
    // goes, unless a camera that failed to close may still write into it.
    if (!still_open) GrabBuffers::Instance().Release(camera.m_grabbing_imgs);
  });
}

bool Camera::IsValid() const {
  return PublicCall("IsValid").Run(false, [&](const PublicCall&) {
    CameraTarget target;
    // True needs the device and its camera as well as the registry record, so a handle can turn
    // invalid without being destroyed.
    return Resolve(*this, &target);
  });
}

bool Camera::IsOpen() const {
  return PublicCall("IsOpen").Run(false, [&](const PublicCall& call) {
    CameraTarget target;
    if (!Resolve(*this, &target)) {
      call.Log(spdlog::level::warn, "Camera is not valid!");
      return false;
    }
    return target.camera->IsOpen();
  });
}

bool Camera::Open() {
  return PublicCall("Open").Run(false, [&](const PublicCall& call) {
    CameraTarget target;
    // Declared at this level so that the device lock also covers the size reading and the making
    // of images and buffer.
    LockedDevice locked;
    const std::shared_ptr<Camera2D> camera = Resolve(*this, &target) ? LockCamera(target, &locked) : nullptr;
    if (!camera) {
      call.Note(kError, "Camera is not valid!");
      return false;
    }
    if (camera->Open() != 0) {
      call.Note(kError, "Open Camera failed! Closing device.");
      return false;
    }
    Size size;
    if (!ReadSize(call, *camera, &size)) return false;
    // The capture image follows the camera's pixel format, while the grabbing image is Mono8
    // because StartGrabbing requests mono frames.
    if (!FitImage(&m_capture_img, CaptureImageType(*camera), size) ||
        !FitImage(&m_grabbing_img, ImageType::Mono8, size)) {
      call.Note(kError, "Failed to create the camera's images at {}x{}!", size.width, size.height);
      return false;
    }
    GrabBuffers& buffers = GrabBuffers::Instance();
    // A buffer already held at this size is kept. The field takes a new key only once Create has
    // succeeded.
    if (buffers.Frames(m_grabbing_imgs, size.width, size.height) == nullptr) {
      const std::uint64_t key = buffers.Create(size.width, size.height);
      if (key == 0) {
        call.Note(kError, "Failed malloc grabbing imgs");
        return false;
      }
      m_grabbing_imgs = key;
    }
    return true;
  });
}

bool Camera::Close() {
  return PublicCall("Close").Run(false, [&](const PublicCall& call) {
    CameraTarget target;
    LockedDevice locked;
    const bool valid = Resolve(*this, &target);
    if (!valid) LogRecord(spdlog::level::warn, "IsOpen", "Camera is not valid!");
    const std::shared_ptr<Camera2D> camera = valid ? LockCamera(target, &locked) : nullptr;
    // Closing a camera that is not open is an error, so a second Close returns false.
    if (!camera || !camera->IsOpen()) {
      call.Note(kError, "Camera is not open!");
      return false;
    }
    // When closing fails, the images and the buffer are kept, since the camera may still write
    // into them. They are released only after it has closed, with the device lock still held.
    if (camera->Close() != 0) return false;
    ReleaseResources(&m_capture_img, &m_grabbing_img, &m_grabbing_imgs);
    return true;
  });
}

bool Camera::Capture() {
  return PublicCall("Capture").Run(false, [&](const PublicCall& call) {
    const std::shared_ptr<Camera2D> camera = OpenCamera(call, *this);
    if (!camera) return false;
    // Sized now: the camera writes a frame of its current region, which may have changed since the
    // image was made.
    Size size;
    if (!ReadSize(call, *camera, &size)) return false;
    if (!FitImage(&m_capture_img, CaptureImageType(*camera), size)) {
      call.Note(kError, "Failed to create the capture image at {}x{}!", size.width, size.height);
      return false;
    }
    // The image type was chosen from the camera's own pixel format, hence no conversion is named
    // here. A failed capture returns false without a message from this layer.
    return camera->Capture(m_capture_img.GetDataPtr(), PixelFormat_Default) == 0;
  });
}

Image Camera::GetCaptureImg() const {
  return PublicCall("GetCaptureImg").Run(Image{}, [&](const PublicCall& call) {
    // Hands out the image that Capture writes into; before the first capture it is the one Open
    // made.
    return OpenCamera(call, *this) ? m_capture_img : Image{};
  });
}

bool Camera::IsColorCamera() const {
  return PublicCall("IsColorCamera").Run(false, [&](const PublicCall& call) {
    // The only quiet check: a closed camera gives a warning and leaves the stored error alone.
    // False therefore means either not a BGR camera or not open.
    const std::shared_ptr<Camera2D> camera = OpenCamera(call, *this, true);
    return camera && camera->GetCameraPixelFormat() == PixelFormat_BGR;
  });
}

int Camera::GetWidth() const {
  return PublicCall("GetWidth").Run(-1, [&](const PublicCall& call) {
    const std::shared_ptr<Camera2D> camera = OpenCamera(call, *this);
    int width = 0;
    // The condition groups as (camera && read succeeded), so -1 stands for both a closed camera
    // and a failed reading; only the first is logged here.
    return camera && camera->GetWidth(&width) == 0 ? width : -1;
  });
}

int Camera::GetHeight() const {
  return PublicCall("GetHeight").Run(-1, [&](const PublicCall& call) {
    const std::shared_ptr<Camera2D> camera = OpenCamera(call, *this);
    int height = 0;
    return camera && camera->GetHeight(&height) == 0 ? height : -1;
  });
}

float Camera::GetGain() const {
  return PublicCall("GetGain").Run(0.0f, [&](const PublicCall& call) {
    // With a code of 5, the message reads "failed get gain, ret=5".
    return ReadFloat(call, *this, "failed get gain", [](Camera2D& c, float* v) { return c.GetGain(v); });
  });
}

bool Camera::SetGain(float gain) {
  return PublicCall("SetGain").Run(false, [&](const PublicCall& call) {
    // The gain is not compared with GetGainRange here; the camera accepts or refuses it, and a
    // refusal comes back as false.
    return Apply(call, *this, "Failed SetGain!", [gain](Camera2D& c) { return c.SetGain(gain); });
  });
}

bool Camera::GetGainRange(float* min, float* max) const {
  return PublicCall("GetGainRange").Run(false, [&](const PublicCall& call) {
    return ReadRange(call, *this, "Failed GetGainRange!", min, max,
                     [](Camera2D& c, FloatRange* r) { return c.GetGainRange(r); });
  });
}

float Camera::GetExposureTime() const {
  return PublicCall("GetExposureTime").Run(0.0f, [&](const PublicCall& call) {
    return ReadFloat(call, *this, "failed get exposure time",
                     [](Camera2D& c, float* v) { return c.GetExposureTime(v); });
  });
}

bool Camera::SetExposureTime(float us) {
  return PublicCall("SetExposureTime").Run(false, [&](const PublicCall& call) {
    return Apply(call, *this, "Failed SetExposureTime!", [us](Camera2D& c) { return c.SetExposureTime(us); });
  });
}

float Camera::GetGamma() const {
  return PublicCall("GetGamma").Run(0.0f, [&](const PublicCall& call) {
    return ReadFloat(call, *this, "failed get gamma", [](Camera2D& c, float* v) { return c.GetGamma(v); });
  });
}

bool Camera::SetGamma(float gamma) {
  return PublicCall("SetGamma").Run(false, [&](const PublicCall& call) {
    return Apply(call, *this, "Failed SetGamma!", [gamma](Camera2D& c) { return c.SetGamma(gamma); });
  });
}

bool Camera::GetGammaRange(float* min, float* max) const {
  return PublicCall("GetGammaRange").Run(false, [&](const PublicCall& call) {
    return ReadRange(call, *this, "Failed GetGammaRange!", min, max,
                     [](Camera2D& c, FloatRange* r) { return c.GetGammaRange(r); });
  });
}

bool Camera::SetBandwidth(float bandwidth) {
  return PublicCall("SetBandwidth").Run(false, [&](const PublicCall& call) {
    return Apply(call, *this, "Failed SetBandwidth!", [bandwidth](Camera2D& c) { return c.SetBandwidth(bandwidth); });
  });
}

bool Camera::GetROI(ROI& roi) const {
  return PublicCall("GetROI").Run(false, [&](const PublicCall& call) {
    // The camera writes straight into the caller's roi, so its fields count only when the result
    // is true.
    return Apply(call, *this, "Failed GetROI!",
                 [&roi](Camera2D& c) { return c.GetROI(&roi.width, &roi.height, &roi.x, &roi.y); });
  });
}

bool Camera::SetROI(const ROI& roi) {
  return PublicCall("SetROI").Run(false, [&](const PublicCall& call) {
    const std::shared_ptr<Camera2D> camera = OpenCamera(call, *this);
    if (!camera) return false;
    // An armed burst lays its frames out at the present region; a new one would not fit them.
    if (GrabBuffers::Instance().Armed(m_grabbing_imgs)) {
      call.Fail(Zelk_Error_OutOfRange, kError, "Failed SetROI! A grab is armed: StopGrabbing first");
      return false;
    }
    // Images and buffer are not resized here. After a change from 1280x1024 to 640x512, the next
    // Capture or StartGrabbing reads the new size and replaces its own.
    if (camera->SetROI(roi.width, roi.height, roi.x, roi.y) != 0) {
      call.Note(kError, "Failed SetROI!");
      return false;
    }
    return true;
  });
}

bool Camera::StartGrabbing(int count) {
  return PublicCall("StartGrabbing").Run(false, [&](const PublicCall& call) {
    const std::shared_ptr<Camera2D> camera = OpenCamera(call, *this);
    if (!camera) return false;
    // Checked before any buffer is touched, because the buffer has room for kFrames frames and the
    // camera is told to write `count` of them.
    if (count < 1 || count > GrabBuffers::kFrames) {
      call.Fail(Zelk_Error_InvalidInput, kError, "Frame count {} is outside 1..{}", count, GrabBuffers::kFrames);
      return false;
    }
    // The buffer follows the camera's present region: frames are laid out at its size.
    Size size;
    if (!ReadSize(call, *camera, &size)) return false;
    GrabBuffers& buffers = GrabBuffers::Instance();
    std::uint64_t key = m_grabbing_imgs;
    std::uint8_t* frames = buffers.Frames(key, size.width, size.height);
    // `fresh` marks a buffer made by this call and not yet owned by the handle. Each failure below
    // releases only that one, so the handle keeps the buffer it had.
    const bool fresh = frames == nullptr;
    if (fresh) {
      key = buffers.Create(size.width, size.height);
      frames = buffers.Frames(key, size.width, size.height);
    }
    // Also catches a failed Create, as its key 0 yields no frames.
    if (frames == nullptr || !FitImage(&m_grabbing_img, ImageType::Mono8, size)) {
      if (fresh) buffers.Release(key);
      call.Note(kError, "m_grabbing_imgs is null!");
      return false;
    }
    if (camera->StartGrabbing(PixelFormat_Mono, frames, count) != 0) {
      if (fresh) buffers.Release(key);
      call.Note(kError, "Failed StartGrabbing!");
      return false;
    }
    // The camera writes into the new buffer only from now on, so the one it replaces can go.
    if (fresh) {
      buffers.Release(m_grabbing_imgs);
      m_grabbing_imgs = key;
    }
    // Armed only after the camera has accepted the burst, so a failed start does not itself block
    // SetROI.
    buffers.SetArmed(key, true);
    return true;
  });
}

bool Camera::StopGrabbing() {
  return PublicCall("StopGrabbing").Run(false, [&](const PublicCall& call) {
    // If the camera does not confirm the stop, the buffer stays armed and SetROI keeps refusing,
    // since frames may still arrive.
    if (!Apply(call, *this, "Failed StopGrabbing!", [](Camera2D& c) { return c.StopGrabbing(); })) return false;
    GrabBuffers::Instance().SetArmed(m_grabbing_imgs, false);
    return true;
  });
}

int Camera::GetGrabbingImgBufferCount() const {
  return PublicCall("GetGrabbingImgBufferCount").Run(-1, [&](const PublicCall& call) {
    const std::shared_ptr<Camera2D> camera = OpenCamera(call, *this);
    // 0 means open with no frames grabbed so far, whereas -1 means the camera is not open.
    return camera ? static_cast<int>(camera->GetGrabbedIndices().size()) : -1;
  });
}

int Camera::GetFailedGrabbingCount() const {
  return PublicCall("GetFailedGrabbingCount").Run(-1, [&](const PublicCall& call) {
    const std::shared_ptr<Camera2D> camera = OpenCamera(call, *this);
    return camera ? static_cast<int>(camera->GetFailedIndices().size()) : -1;
  });
}

Image Camera::GetGrabbingImg(int position) {
  return PublicCall("GetGrabbingImg").Run(Image{}, [&](const PublicCall& call) {
    if (!OpenCamera(call, *this)) return Image{};
    // The limit is the buffer's capacity, not the count given to StartGrabbing; how many frames
    // have arrived comes from GetGrabbingImgBufferCount.
    if (position < 0 || position >= GrabBuffers::kFrames) {
      call.Fail(Zelk_Error_InvalidInput, kError, "Frame position {} is outside 0..{}", position,
                GrabBuffers::kFrames - 1);
      return Image{};
    }
    // The size comes from the grabbing image, which Open and StartGrabbing fit to the same size as
    // the buffer.
    const Size size = m_grabbing_img.GetSize();
    std::uint8_t* pixels = m_grabbing_img.GetDataPtr();
    if (pixels == nullptr ||
        !GrabBuffers::Instance().CopyFrame(m_grabbing_imgs, position, size.width, size.height, pixels)) {
      call.Note(kError, "No grab buffer: it was released by Close; Open the camera again");
      return Image{};
    }
    // The frame was copied over the handle's single grabbing image, replacing the one fetched
    // before.
    return m_grabbing_img;
  });
}

}  // namespace Zelk
