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

// The one-camera device model: the projector board of a listed Device with one of its cameras.
//
//   Solo solo = Solo::Create(device, CameraID_Left);
//   solo.Open();
//   solo.Capture(Solo::CaptureOptions());
//   PointMap points = solo.GetPointMap();  // metres, NaN where nothing was decoded
//   solo.Close();
//   Solo::Destroy(solo);
//
// Several models may hold one device open at once; its camera and board are opened by the first and
// closed by the last. The result maps belong to the model: a capture replaces them (handles taken
// before it become invalid) and Close destroys them. Failures return false (or an invalid handle) and
// leave a code and a message for GetLastError and GetLastErrorMessage. One handle is used from one
// thread at a time.
class ZELK_API Solo : public Handle {
 public:
  // How a capture runs. Exposures are milliseconds; distances before the conversion to metres
  // (noise removal, Z truncation) millimetres, the down-sampling distance metres.
  struct ZELK_API CaptureOptions {
    CaptureOptions();

    bool calc_normal;
    bool transform_to_camera;   // points in the camera frame (unless a custom transformation is set)
    std::int32_t filter_range;  // neighbour-distance filter, 0 off, 1 to 30
    bool use_auto_noise_removal;
    double noise_removal_distance;  // 0 to 20
    std::int32_t noise_removal_point_number;
    std::int32_t light_contrast_threshold;  // 0 to 10
    std::int32_t phase_filter_range;        // 0 to 40
    std::int32_t exposure_time_2d;          // 3 to 100
    std::int32_t exposure_time_3d;          // 3 to 100
    std::int32_t projector_brightness;      // 1 to 240
    float gain_2d;
    float gain_3d;
    std::int32_t hdr_exposure_times;  // 0 off, else 2 or 3 exposures
    std::int32_t hdr_exposuretime_content[3];
    float hdr_gain_3d[3];
    std::int32_t hdr_scan_times[3];
    std::int32_t hdr_projector_brightness[3];
    std::int32_t calc_normal_radius;
    float gamma_2d;
    float gamma_3d;
    bool use_projector_capturing_2d_image;
    SmoothnessLevel smoothness;
    double downsample_distance;
    CaptureMode capture_mode;
    double confidence_threshold;
    ROI roi;  // width and height 0: the full sensor
    double truncate_z_min;
    double truncate_z_max;
    std::int32_t bilateral_filter_kernal_size;  // 0 off, else 3 to 31
    double bilateral_filter_depth_sigma;        // 0 to 100
    double bilateral_filter_space_sigma;        // 0 to 100
    std::int32_t scan_times;
  };

  // A rigid transformation applied to every capture's points: row-major 4 × 4, translation in
  // metres. With CoordinateSelect_Camera it follows the camera frame, with CoordinateSelect_CaliBoard
  // it replaces the calibration's own.
  struct CustomTransformOptions {
    enum CoordinateSelect : std::int32_t {
      CoordinateSelect_Disabled = 0,
      CoordinateSelect_Camera = 1,
      CoordinateSelect_CaliBoard = 2,
    };
    CoordinateSelect coordinate_select = CoordinateSelect_Disabled;
    double matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  };

  // A model on the device's left (CameraID_Left) or right (CameraID_Right) camera.
  static Solo Create(const Device& device, CameraID camera_id = CameraID_Left);
  // Closes the model, frees its handle (every copy becomes invalid) and zeroes the caller's copy.
  static void Destroy(Solo& solo);

  bool IsValid() const;
  bool Open();
  void Close();
  // Opened, and its camera answers as open.
  bool IsOpen();
  bool IsPhysicallyConnected();

  // A 3D capture and, on a second thread, the 2D image. Options that differ from those kept on the
  // device are stored there afterwards. Without options, those kept on the device.
  bool Capture(const CaptureOptions& options);
  bool Capture();
  bool Capture2D(const CaptureOptions& options);
  bool Capture2D();

  // The results of the last capture.
  Image GetImage();
  DepthMap GetDepthMap();
  PointMap GetPointMap();
  ConfidenceMap GetConfidenceMap();
  // A raw pattern frame of the last 3D capture, as a new image the caller destroys; with hdr, the
  // frames of the exposures one after another.
  Image GetRawImage(unsigned short position, bool hdr);
  // The same into an image of the frame's size.
  bool GetRawImage(Image& image, unsigned short position);

  // New Camera and Projector handles on the model's camera and board.
  Camera GetCamera();
  Projector GetProjector();

  bool GetExposureTimeRange(int* min_ms, int* max_ms);
  bool GetGainRange(float* min, float* max);
  bool GetGammaRange(float* min, float* max);
  bool GetRoiRange(ROIRange& range);
  bool GetBalanceRange(BalanceSelector selector, float* min, float* max);
  bool GetBalanceRatio(BalanceSelector selector, float* ratio);
  bool SetBalanceRatio(BalanceSelector selector, float ratio);
  bool GetBandwidth(float& bandwidth);
  bool SetBandwidth(float bandwidth);
  bool GetProjectorTemperature(float& celsius);
  // Writes nothing; answers true.
  bool GetCameraTemperature(CameraTempSelector selector, float& celsius);
  bool CheckRoi(ROI roi);
  ROI AutoAdjustRoi(ROI roi);

  // From the device's calibration: the 3 × 3 camera matrix and 5 distortion numbers, and the 4 × 4
  // row-major pose of the camera (translation in metres).
  bool GetIntrinsicParameters(float* camera_matrix, float* distortion);
  bool GetExtrinsicMatrix(float* matrix);

  // Kept on the device; a matrix that is not rigid is refused with 414.
  bool SetCustomTransformation(const CustomTransformOptions& options);
  bool GetCustomTransformation(CustomTransformOptions& options);

  // The random byte mask of the raw images, renewed at Open and at every 3D capture.
  bool GenerateEncodedMap();
  Image GetEncodeMap();

  // Capture options kept on the device.
  bool IsSoloCaptureOptionParametersLegal(const CaptureOptions& options);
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
  // The camera's automatic white balance over wb_times 2D images; the ratios are kept on the device.
  bool AutoWhiteBalance(int wb_times, const CaptureOptions& options, const ROI& roi);

  // A raw frame of the last 3D capture masked with the encode map, and all of them in a ".bin" file
  // (read back with LoadEncodedSoloImagesData, zelk/encoded_images.h).
  Image GetEncodedRawImage(unsigned short position);
  bool SaveEncodedImagesData(const std::string& path);
};

}  // namespace Zelk
