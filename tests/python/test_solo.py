"""The Solo class: its members without a device, and the main road on the simulated device."""
import numpy as np
import pytest

from conftest import capture_beside_close, saved_points

SOLO_MEMBERS = [
    "Create", "Destroy", "Open", "IsOpen", "Close", "IsValid", "IsPhysicallyConnected", "Capture", "Capture2D",
    "SetBandwidth", "SetCustomTransformation", "GetCustomTransformation", "GetImage", "GetExposureTimeRange",
    "GetGainRange", "GetGammaRange", "GetCameraTemperature", "GetDepthMap", "GetPointMap", "GetConfidenceMap",
    "SetBalanceRatio", "GetBalanceRatio", "GetBalanceRange", "AutoWhiteBalance", "GetExtrinsicMatrix",
    "GetIntrinsicParameters", "SaveCaptureOptionParameters", "LoadCaptureOptionParameters", "GetAutoCaptureSetting",
    "GetAutoHdrCaptureSetting", "GetAutoNoiseRemovalSetting", "LoadSettingFromFile", "SaveSettingToFile", "CheckRoi",
    "AutoAdjustRoi", "GetRoiRange",
]


def test_members_in_registration_order(zelk):
    names = [name for name in vars(zelk.Solo) if not name.startswith("_")]
    assert names == SOLO_MEMBERS


def test_an_unmade_solo_is_invalid_and_answers_with_prepared_values(zelk):
    solo = zelk.Solo()
    assert solo.IsValid() is False and solo.Open() is False
    assert solo.GetExtrinsicMatrix() == (False, [1.0, 0, 0, 0, 0, 1.0, 0, 0, 0, 0, 1.0, 0, 0, 0, 0, 1.0])
    assert solo.GetIntrinsicParameters() == (False, [0.0] * 9, [0.0] * 5)
    ok, transform = solo.GetCustomTransformation()
    assert ok is False and transform.coordinate_select.value == 0
    ok, opts = solo.LoadCaptureOptionParameters()
    assert ok is False and opts.exposure_time_3d == 11 and opts.truncate_z_max == 9999.0
    assert solo.GetExposureTimeRange() == (False, 0, 0)
    ok, roi_range = solo.GetRoiRange()
    assert ok is False and roi_range.width_max == 0
    image = solo.GetImage()
    assert isinstance(image, zelk.Image) and not image.IsValid()
    assert solo.GetImage() is not image
    assert solo.Close() is None
    assert zelk.Solo.Destroy(solo) is None and not solo.IsValid()


def test_keywords_and_overloads(zelk):
    solo = zelk.Solo()
    with pytest.raises(TypeError):
        solo.Capture(options=zelk.Solo_CaptureOptions())
    with pytest.raises(TypeError):
        solo.Capture(zelk.Duet_CaptureOptions() if hasattr(zelk, "Duet_CaptureOptions") else 1)
    assert solo.Capture() is False and solo.Capture(zelk.Solo_CaptureOptions()) is False
    assert solo.Capture2D() is False and solo.Capture2D(opts=zelk.Solo_CaptureOptions()) is False
    with pytest.raises(TypeError):
        zelk.Solo.Create()
    with pytest.raises(TypeError):
        zelk.Solo.Create(None)
    with pytest.raises(TypeError):
        zelk.Solo.Destroy()
    with pytest.raises(TypeError):
        solo.GetCameraTemperature(0)
    with pytest.raises(TypeError):
        solo.SetBalanceRatio(zelk.BalanceSelector_Red, "1")
    # Automatic settings answer with a filled copy; the options given (or the default) stay as they were.
    opts = zelk.Solo_CaptureOptions()
    ok, filled = solo.GetAutoCaptureSetting(opts, zelk.ROI(0, 0, 0, 0))
    assert ok is False and isinstance(filled, zelk.Solo_CaptureOptions) and filled is not opts
    ok, filled = solo.GetAutoHdrCaptureSetting()
    assert ok is False and filled.exposure_time_3d == 11
    with pytest.raises(TypeError):
        solo.GetAutoNoiseRemovalSetting()
    assert solo.AutoWhiteBalance(1, opts, zelk.ROI(0, 0, 0, 0)) is False
    assert solo.SaveSettingToFile(None) is False and solo.LoadSettingFromFile(None) is False
    assert "opts: PyZelk.Solo_CaptureOptions = <PyZelk.Solo_CaptureOptions object" in (
        zelk.Solo.GetAutoCaptureSetting.__doc__)
    assert "camid: PyZelk.CameraID = <CameraID.CameraID_0: 1>" in zelk.Solo.Create.__doc__
    assert "opts: PyZelk.Solo_CaptureOptions = <PyZelk.Solo_CaptureOptions object" in zelk.Solo.Capture2D.__doc__


def test_main_road(zelk, solo, tmp_path):
    device = zelk.SystemFindDevice("ZB0001")
    assert zelk.Solo.Create(device=device, camid=zelk.CameraID_Left).IsValid()
    opts = zelk.Solo_CaptureOptions()
    opts.calc_normal = True
    assert solo.Capture(opts), (zelk.GetLastError(), zelk.GetLastErrorMessage())
    assert zelk.GetLastError() == 0

    points = solo.GetPointMap()
    xyz = np.asarray(points)
    assert xyz.dtype == np.float64 and xyz.shape == (96, 128, 3) and xyz.strides == (3072, 24, 8)
    valid = np.isfinite(xyz[:, :, 2])
    assert valid.mean() > 0.5
    assert 0.45 < float(np.median(xyz[:, :, 2][valid])) < 0.7  # metres

    # What the library writes from its own memory: every point, as 32-bit floats in metres.
    saved = saved_points(zelk, points, tmp_path / "points.ply")
    assert np.array_equal(saved, xyz.astype(np.float32), equal_nan=True)

    normals = points.GetNormalDataPtr()
    assert normals.IsValid() and np.asarray(normals).shape == (96, 128, 3)
    assert np.asarray(solo.GetDepthMap()).shape == (96, 128)
    assert np.asarray(solo.GetConfidenceMap()).shape == (96, 128)
    image = solo.GetImage()
    assert image.IsValid() and np.asarray(image).shape[:2] == (96, 128)

    ok, low, high = solo.GetExposureTimeRange()
    assert ok and 0 < low <= high
    ok, matrix = solo.GetExtrinsicMatrix()
    assert ok and len(matrix) == 16
    ok, camera_matrix, distortion = solo.GetIntrinsicParameters()
    assert ok and camera_matrix[0] == pytest.approx(800, rel=0.05) and len(distortion) == 5


def test_options_and_transformation_round_trip(zelk, solo):
    opts = zelk.Solo_CaptureOptions()
    opts.exposure_time_3d = 17
    opts.smoothness = zelk.SmoothnessLevel_Weak
    opts.roi = zelk.ROI(0, 0, 64, 48)
    assert solo.SaveCaptureOptionParameters(opts), zelk.GetLastErrorMessage()
    ok, loaded = solo.LoadCaptureOptionParameters()
    assert ok
    assert (loaded.exposure_time_3d, loaded.smoothness, loaded.roi.width) == (17, zelk.SmoothnessLevel_Weak, 64)

    transform = zelk.Solo_CustomTransformOptions()
    transform.coordinate_select = zelk.CoordinateSelect_Camera
    transform.SetTransform(np.eye(4))
    # A refused array leaves the matrix as it was: still the rigid identity that the device takes.
    with pytest.raises(TypeError):
        transform.SetTransform(np.full(15, 7.0))
    assert solo.SetCustomTransformation(transform), zelk.GetLastErrorMessage()
    transform.SetTransform(np.full(16, 7.0))
    assert solo.SetCustomTransformation(transform) is False and zelk.GetLastError() == 414
    ok, kept = solo.GetCustomTransformation()
    assert ok and kept.coordinate_select == zelk.CoordinateSelect_Camera


def test_settings_file_and_noise_removal_setting(zelk, solo, tmp_path):
    opts = zelk.Solo_CaptureOptions()
    opts.exposure_time_3d = 23
    assert solo.SaveCaptureOptionParameters(opts), zelk.GetLastErrorMessage()
    path = str(tmp_path / "solo_settings.json")
    assert solo.SaveSettingToFile(path), zelk.GetLastErrorMessage()
    opts.exposure_time_3d = 31
    assert solo.SaveCaptureOptionParameters(opts)
    assert solo.LoadSettingFromFile(path), zelk.GetLastErrorMessage()
    assert solo.LoadCaptureOptionParameters()[1].exposure_time_3d == 23
    assert solo.LoadSettingFromFile(None) is False and zelk.GetLastError() == 416

    ok, filled = solo.GetAutoNoiseRemovalSetting(opts)
    assert ok, zelk.GetLastErrorMessage()
    assert filled.noise_removal_distance > 0 and filled.noise_removal_point_number == int(128 * 96 * 0.0001)
    assert opts.noise_removal_distance == zelk.Solo_CaptureOptions().noise_removal_distance


def test_views_survive_capture_close_and_destroy(zelk, solo):
    opts = zelk.Solo_CaptureOptions()
    opts.calc_normal = True
    assert solo.Capture(opts)
    points = solo.GetPointMap()
    xyz = np.asarray(points)
    normals = np.asarray(points.GetNormalDataPtr())
    depth = np.asarray(solo.GetDepthMap())
    confidence = np.asarray(solo.GetConfidenceMap())
    pixels = np.asarray(solo.GetImage())
    before = xyz.copy()

    assert solo.Capture(opts)
    assert not points.IsValid()
    solo.Close()
    zelk.Solo.Destroy(solo)
    # Read and written after the library let go of them: under the sanitizers, any freed memory stops the run.
    assert np.array_equal(xyz, before, equal_nan=True)
    xyz[0, 0, 0] = 1.0
    float(np.nansum(normals))
    assert depth.shape == confidence.shape == (96, 128)
    assert float(np.nansum(depth)) > 0 and np.isfinite(confidence).all()
    assert int(pixels.sum()) > 0
    assert memoryview(points).nbytes == 0


def test_two_threads_capturing_and_closing_one_solo(zelk, solo):
    opts = zelk.Solo_CaptureOptions()
    results = capture_beside_close(solo, lambda: solo.Capture(opts))
    assert len(results) == 4 and all(isinstance(r, bool) for r in results)
    assert solo.IsValid()
