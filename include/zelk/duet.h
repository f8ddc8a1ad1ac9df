#pragma once

#include <zelk/camera.h>
#include <zelk/confidence_map.h>
#include <zelk/depth_map.h>
#include <zelk/device.h>
#include <zelk/device_types.h>
#include <zelk/export.h>
#include <zelk/image.h>
#include <zelk/point_map.h>
#include <zelk/projector.h>
#include <zelk/types.h>

#include <cstdint>
#include <string>

namespace Zelk {

// The two-camera device model: the projector board of a listed Device with its left and right
// cameras as a stereo pair.
//
//   Duet duet = Duet::Create(device);
//   duet.Open();
//   duet.Capture(Duet::CaptureOptions());
//   PointMap points = duet.GetPointMap();  // metres, organised by left pixel, NaN where nothing matched
//   duet.Close();
//   Duet::Destroy(duet);
//
// Several models may hold one device open at once; its cameras and board are opened by the first and
// closed by the last. The point, depth and confidence maps live from Open to Close and every 3D
// capture writes into them, so their handles stay valid; the left and right images are created anew
// by every 2D capture. Failures return false (or an invalid handle) and leave a code and a message for
// GetLastError and GetLastErrorMessage. One handle is used from one thread at a time.
class ZELK_API Duet : public Handle {
 public:
  // How a capture runs. Exposures are milliseconds; the noise-removal distance and the bilateral
  // filter's depth sigma millimetres, the down-sampling distance metres.
  struct ZELK_API CaptureOptions {
    CaptureOptions();

    CameraID transform_to_camera;       // CameraID_Left or CameraID_Right: points in that camera's frame
    std::int32_t projector_brightness;  // 1 to 240
    bool calc_normal;
    std::int32_t calc_normal_radius;
    std::int32_t light_contrast_threshold;        // 0 to 10
    std::int32_t edge_noise_reduction_threshold;  // 0 to 10
    std::int32_t exposure_time_2d;                // 3 to 100
    std::int32_t exposure_time_3d;                // 3 to 100
    float gain_2d;
    float gain_3d;
    std::int32_t hdr_exposure_times;  // 0 off, else 2 or 3 exposures
    std::int32_t hdr_exposuretime_content[3];
    float hdr_gain_3d[3];
    std::int32_t hdr_projector_brightness[3];
    float gamma_2d;
    float gamma_3d;
    ProjectorColor projector_color;  // one colour the board supports
    bool use_projector_capturing_2d_image;
    SmoothnessLevel smoothness;
    bool use_auto_noise_removal;
    double noise_removal_distance;  // 0 to 20
    std::int32_t noise_removal_point_number;
    double downsample_distance;
    CaptureMode capture_mode;
    double confidence_threshold;
    std::int32_t scan_times;
    std::int32_t hdr_scan_times[3];
    std::int32_t bilateral_filter_kernal_size;  // the filter runs above 2
    double bilateral_filter_depth_sigma;
    double bilateral_filter_space_sigma;
  };

  // A rigid transformation applied to every capture's points: row-major 4 × 4, translation in
  // metres, after the frame of the camera it selects (CoordinateSelect_CaliBoard: the calibration's
  // own frame).
  struct CustomTransformOptions {
    enum CoordinateSelect : std::int32_t {
      CoordinateSelect_Disabled = 0,
      CoordinateSelect_CameraLeft = 1,
      CoordinateSelect_CameraRight = 2,
      CoordinateSelect_CaliBoard = 3,
    };
    CoordinateSelect coordinate_select = CoordinateSelect_Disabled;
    double matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  };

  // A model on the device's two cameras.
  static Duet Create(const Device& device);
  // Closes the model, frees its handle (every copy becomes invalid) and zeroes the caller's copy.
  static void Destroy(Duet& duet);

  bool IsValid() const;
  // Opens both cameras and the board (on three threads) unless another model holds the device.
  bool Open();
  void Close();
  // Both cameras answer as open.
  bool IsOpen();
  bool IsPhysicallyConnected();

  // A 3D capture and, on a second thread, the 2D images of both cameras. Options that differ from
  // those kept on the device are stored there afterwards. Without options, those kept on the device.
  bool Capture(const CaptureOptions& options);
  bool Capture();
  // The 2D image of CameraID_Left, CameraID_Right or CameraID_Both.
  bool Capture2D(CameraID camera_id, const CaptureOptions& options);
  bool Capture2D(CameraID camera_id);

  // The 2D image of CameraID_Left or CameraID_Right.
  Image GetImage(CameraID camera_id);
  PointMap GetPointMap();
  DepthMap GetDepthMap();
  ConfidenceMap GetConfidenceMap();
  // A raw pattern frame of the last 3D capture of one camera (CameraID_Left or CameraID_Right),
  // into an image of the frame's size or as a new image the caller destroys.
  bool GetRawImage(Image& image, CameraID camera_id, int position);
  Image GetRawImage(CameraID camera_id, int position);
  // The left and right frames of one position, rectified and side by side.
  Image GetStitchedRectifiedImage(int position);

  // New Camera and Projector handles on the model's cameras and board.
  Camera GetCamera(CameraID camera_id);
  Projector GetProjector();

  // What both cameras accept.
  bool GetExposureTimeRange(int* min_ms, int* max_ms);
  bool GetGainRange(float* min, float* max);
  bool GetGammaRange(float* min, float* max);
  // The two cameras' transfer bandwidth together: each camera gets half.
  bool GetBandwidth(float& bandwidth);
  bool SetBandwidth(float bandwidth);
  bool GetProjectorTemperature(float& celsius);
  // Writes nothing; answers true.
  bool GetCameraTemperature(CameraID camera_id, CameraTempSelector selector, float& celsius);

  // From the device's calibration: the 3 × 3 camera matrix and 5 distortion numbers, and the 4 × 4
  // row-major pose of the camera (translation in metres).
  bool GetIntrinsicParameters(CameraID camera_id, float* camera_matrix, float* distortion);
  bool GetExtrinsicMatrix(CameraID camera_id, float* matrix);

  // Kept on the device; a matrix that is not rigid is refused with 414.
  bool SetCustomTransformation(const CustomTransformOptions& options);
  bool GetCustomTransformation(CustomTransformOptions& options);

  // The random byte mask of the raw images, made at Open.
  bool GenerateEncodedMap();
  Image GetEncodeMap();

  // Capture options kept on the device.
  bool IsDuetCaptureOptionParametersLegal(const CaptureOptions& options);
  bool SaveCaptureOptionParameters(const CaptureOptions& options);
  bool LoadCaptureOptionParameters(CaptureOptions& options);
  bool CheckHdrExposure(const CaptureOptions& options) const;

  // The device's stored options, custom coordinate system and bandwidth as a JSON file, and back.
  bool SaveSettingToFile(const char* path);
  bool LoadSettingFromFile(const char* path);

  // Settings found by capturing the scene in front of the device; results go into options, which
  // these calls never store on the device themselves.
  bool GetAutoCaptureSetting(CaptureOptions& options, const ROI& roi);
  bool GetAutoHdrCaptureSetting(CaptureOptions& options, const ROI& roi);
  bool GetAutoNoiseRemovalSetting(CaptureOptions& options);
  // The cameras' automatic white balance over wb_times 2D images; the ratios are kept on the device.
  bool AutoWhiteBalance(int wb_times, const CaptureOptions& options, const ROI& roi);

  // A raw frame of the last 3D capture of one camera (camera_index 0 left, 1 right; another index is
  // refused with 355) masked with the encode map, and all frames of both cameras in a ".bin" file
  // (read back with LoadEncodedDuetImagesData, zelk/encoded_images.h).
  Image GetEncodedRawImage(unsigned short position, int camera_index);
  bool SaveEncodedImagesData(const std::string& path);
};

}  // namespace Zelk
