"""The Duet class: its members without a device, and the main road on the simulated two-camera device."""
import numpy as np
import pytest

from conftest import BOARD_SERIAL, capture_beside_close, saved_points

DUET_MEMBERS = [
    "Create", "Destroy", "Open", "IsOpen", "Close", "IsValid", "IsPhysicallyConnected", "Capture", "Capture2D",
    "SetBandwidth", "SetCustomTransformation", "GetCustomTransformation", "GetImage", "GetPointMap",
    "GetConfidenceMap", "GetDepthMap", "AutoWhiteBalance", "GetExtrinsicMatrix", "GetIntrinsicParameters",
    "GetExposureTimeRange", "GetGainRange", "GetGammaRange", "GetCameraTemperature", "SaveCaptureOptionParameters",
    "LoadCaptureOptionParameters", "GetAutoCaptureSetting", "GetAutoHdrCaptureSetting", "GetAutoNoiseRemovalSetting",
    "LoadSettingFromFile", "SaveSettingToFile",
]
HEIGHT, WIDTH = 128, 160


def test_members_in_registration_order(zelk):
    assert [name for name in vars(zelk.Duet) if not name.startswith("_")] == DUET_MEMBERS


def test_an_unmade_duet_is_invalid_and_answers_with_prepared_values(zelk):
    duet = zelk.Duet()
    assert duet.IsValid() is False and duet.Open() is False and zelk.GetLastError() == 350
    assert duet.GetExtrinsicMatrix(zelk.CameraID_Left) == (False, [0.0] * 16)
    assert duet.GetIntrinsicParameters(zelk.CameraID_Right) == (False, [0.0] * 9, [0.0] * 5)
    ok, transform = duet.GetCustomTransformation()
    assert ok is False and isinstance(transform, zelk.Duet_CustomTransformOptions)
    assert transform.coordinate_select == zelk.DuetCustomTransformCoordinate.CoordinateSelect_Disabled
    ok, opts = duet.LoadCaptureOptionParameters()
    assert ok is False and isinstance(opts, zelk.Duet_CaptureOptions)
    assert opts.edge_noise_reduction_threshold == 2 and opts.projector_color == zelk.ProjectorColor_Blue
    assert duet.GetExposureTimeRange() == (False, 0, 0) and duet.GetGammaRange() == (False, 0.0, 0.0)
    # The library answers true without measuring.
    assert duet.GetCameraTemperature(zelk.CameraID_Left, zelk.CameraTempSelector_Sensor) == (True, 0.0)
    image = duet.GetImage(zelk.CameraID_Left)
    assert isinstance(image, zelk.Image) and not image.IsValid() and duet.GetImage(zelk.CameraID_Left) is not image
    assert not duet.GetImage(zelk.CameraID_Both).IsValid() and zelk.GetLastError() == 355
    for getter, cls in [("GetPointMap", zelk.PointMap), ("GetDepthMap", zelk.DepthMap),
                        ("GetConfidenceMap", zelk.ConfidenceMap)]:
        result = getattr(duet, getter)()
        assert isinstance(result, cls) and not result.IsValid()
    assert duet.Close() is None
    assert zelk.Duet.Destroy(duet) is None and not duet.IsValid()


@pytest.mark.parametrize("call", [
    lambda zelk, duet: duet.Capture(options=zelk.Duet_CaptureOptions()),
    lambda zelk, duet: duet.Capture(zelk.Solo_CaptureOptions()),
    lambda zelk, duet: duet.Capture2D(),
    lambda zelk, duet: duet.Capture2D(1),
    lambda zelk, duet: duet.Capture2D(zelk.CameraID_Left, zelk.Solo_CaptureOptions()),
    lambda zelk, duet: duet.GetImage(),
    lambda zelk, duet: duet.GetImage(zelk.PortType_USB),
    lambda zelk, duet: duet.GetExtrinsicMatrix(),
    lambda zelk, duet: duet.GetCameraTemperature(zelk.CameraTempSelector_Camera),
    lambda zelk, duet: duet.SetBandwidth("80"),
    lambda zelk, duet: duet.SetCustomTransformation(zelk.Solo_CustomTransformOptions()),
    lambda zelk, duet: duet.SaveCaptureOptionParameters(None),
    lambda zelk, duet: zelk.Duet.Create(),
    lambda zelk, duet: zelk.Duet.Create(None),
    lambda zelk, duet: zelk.Duet.Destroy(),
    lambda zelk, duet: zelk.Duet.Destroy(zelk.Solo()),
    lambda zelk, duet: duet.GetAutoNoiseRemovalSetting(),
    lambda zelk, duet: duet.GetAutoCaptureSetting(zelk.Solo_CaptureOptions()),
    lambda zelk, duet: duet.AutoWhiteBalance(1, zelk.Duet_CaptureOptions()),
])
def test_arguments_that_fit_no_registration(zelk, call):
    with pytest.raises(TypeError):
        call(zelk, zelk.Duet())


def test_overloads_keywords_and_defaults(zelk):
    duet = zelk.Duet()
    assert duet.Capture() is False and duet.Capture(zelk.Duet_CaptureOptions()) is False
    assert duet.Capture2D(zelk.CameraID_Right) is False
    assert duet.Capture2D(cid=zelk.CameraID_Left, opts=zelk.Duet_CaptureOptions()) is False
    opts = zelk.Duet_CaptureOptions()
    ok, filled = duet.GetAutoCaptureSetting(opts=opts, roi=zelk.ROI(0, 0, 0, 0))
    assert ok is False and isinstance(filled, zelk.Duet_CaptureOptions) and filled is not opts
    assert duet.GetAutoHdrCaptureSetting()[0] is False
    assert duet.SaveSettingToFile(None) is False and duet.LoadSettingFromFile(None) is False
    assert "Create(device: PyZelk.Device) -> PyZelk.Duet" in zelk.Duet.Create.__doc__
    assert ("cid: PyZelk.CameraID, opts: PyZelk.Duet_CaptureOptions = <PyZelk.Duet_CaptureOptions object"
            in zelk.Duet.Capture2D.__doc__)


def test_main_road(zelk, duet, tmp_path):
    device = zelk.SystemFindDevice(BOARD_SERIAL)
    with pytest.raises(TypeError):
        zelk.Duet.Create(device, zelk.CameraID_Left)
    second = zelk.Duet.Create(device=device)
    assert second.IsValid()
    zelk.Duet.Destroy(second)
    assert duet.IsOpen() and duet.IsPhysicallyConnected()

    assert duet.Capture(zelk.Duet_CaptureOptions()), (zelk.GetLastError(), zelk.GetLastErrorMessage())
    assert zelk.GetLastError() == 0
    points = duet.GetPointMap()
    xyz = np.asarray(points)
    assert xyz.dtype == np.float64 and xyz.shape == (HEIGHT, WIDTH, 3) and xyz.strides == (WIDTH * 24, 24, 8)
    valid = np.isfinite(xyz[:, :, 2])
    assert valid.mean() > 0.5
    assert 0.45 < float(np.median(xyz[:, :, 2][valid])) < 0.7  # metres

    # What the library writes from its own memory: every point, as 32-bit floats in metres.
    saved = saved_points(zelk, points, tmp_path / "points.ply")
    assert np.array_equal(saved, xyz.astype(np.float32), equal_nan=True)

    assert np.asarray(points.GetNormalDataPtr()).shape == (HEIGHT, WIDTH, 3)
    depth = np.asarray(duet.GetDepthMap())
    assert depth.shape == (HEIGHT, WIDTH) and np.array_equal(depth, xyz[:, :, 2], equal_nan=True)
    assert np.asarray(duet.GetConfidenceMap()).shape == (HEIGHT, WIDTH)
    for camera in (zelk.CameraID_Left, zelk.CameraID_Right):
        image = duet.GetImage(camera)
        assert image.IsValid() and np.asarray(image).shape[:2] == (HEIGHT, WIDTH)

    ok, low, high = duet.GetExposureTimeRange()
    assert ok and 0 < low <= high and isinstance(low, int)
    ok, low, high = duet.GetGainRange()
    assert ok and low <= high and isinstance(low, float)
    ok, left = duet.GetExtrinsicMatrix(zelk.CameraID_Left)
    ok_right, right = duet.GetExtrinsicMatrix(zelk.CameraID_Right)
    assert ok and ok_right and len(left) == len(right) == 16 and left != right
    ok, camera_matrix, distortion = duet.GetIntrinsicParameters(zelk.CameraID_Right)
    assert ok and camera_matrix[0] == pytest.approx(403.2, rel=0.05) and len(distortion) == 5
    assert duet.GetExtrinsicMatrix(zelk.CameraID_Both)[0] is False and zelk.GetLastError() == 400


def test_options_and_transformation_round_trip(zelk, duet):
    opts = zelk.Duet_CaptureOptions()
    opts.exposure_time_3d = 17
    opts.transform_to_camera = zelk.CameraID_Right
    opts.edge_noise_reduction_threshold = 4
    opts.smoothness = zelk.SmoothnessLevel_Weak
    assert opts.SetHDRScanTimesContent(0, 6) and opts.SetHDRGainContent(1, 2.5)
    assert duet.SaveCaptureOptionParameters(opts), zelk.GetLastErrorMessage()
    ok, loaded = duet.LoadCaptureOptionParameters()
    assert ok
    assert (loaded.exposure_time_3d, loaded.transform_to_camera, loaded.edge_noise_reduction_threshold,
            loaded.smoothness) == (17, zelk.CameraID_Right, 4, zelk.SmoothnessLevel_Weak)
    assert (loaded.GetHDRScanTimesContent(0), loaded.GetHDRGainContent(1)) == (6, 2.5)
    opts.light_contrast_threshold = 11
    assert duet.SaveCaptureOptionParameters(opts) is False and zelk.GetLastError() == 608

    transform = zelk.Duet_CustomTransformOptions()
    transform.coordinate_select = zelk.CoordinateSelect_CameraRight
    rigid = np.eye(4)
    rigid[:3, 3] = (0.01, -0.02, 0.5)
    transform.SetTransform(rigid)
    # A refused array leaves the matrix as it was: still the rigid one that the device takes.
    with pytest.raises(TypeError):
        transform.SetTransform(np.full(15, 7.0))
    assert duet.SetCustomTransformation(transform), zelk.GetLastErrorMessage()
    transform.SetTransform(np.full((4, 4), 7.0))
    assert duet.SetCustomTransformation(transform) is False and zelk.GetLastError() == 414
    ok, kept = duet.GetCustomTransformation()
    assert ok and kept.coordinate_select == zelk.CoordinateSelect_CameraRight
    assert isinstance(kept.coordinate_select, zelk.DuetCustomTransformCoordinate)


def test_settings_file_round_trip(zelk, duet, tmp_path):
    opts = zelk.Duet_CaptureOptions()
    opts.exposure_time_3d = 23
    assert duet.SaveCaptureOptionParameters(opts), zelk.GetLastErrorMessage()
    path = str(tmp_path / "duet_settings.json")
    # Both cameras at full bandwidth sum to 2.0, which no settings file may carry: the save refuses it.
    assert duet.SaveSettingToFile(path) is False and zelk.GetLastError() == 606
    assert duet.SetBandwidth(0.8)
    assert duet.SaveSettingToFile(path), zelk.GetLastErrorMessage()
    opts.exposure_time_3d = 31
    assert duet.SaveCaptureOptionParameters(opts)
    assert duet.LoadSettingFromFile(path), zelk.GetLastErrorMessage()
    assert duet.LoadCaptureOptionParameters()[1].exposure_time_3d == 23
    assert duet.SaveSettingToFile(None) is False and zelk.GetLastError() == 416


def test_views_survive_capture_close_and_destroy(zelk, duet):
    # Without options a capture takes those kept on the device.
    assert duet.SaveCaptureOptionParameters(zelk.Duet_CaptureOptions())
    assert duet.Capture(), zelk.GetLastErrorMessage()
    points = duet.GetPointMap()
    xyz = np.asarray(points)
    normals = np.asarray(points.GetNormalDataPtr())
    depth = np.asarray(duet.GetDepthMap())
    confidence = np.asarray(duet.GetConfidenceMap())
    left = duet.GetImage(zelk.CameraID_Left)
    pixels = np.asarray(left)
    first = xyz.copy()

    # A 2D capture replaces the image; a 3D capture writes into the maps, whose handles stay.
    assert duet.Capture2D(zelk.CameraID_Left)
    assert not left.IsValid() and duet.GetImage(zelk.CameraID_Left).IsValid()
    xyz[:] = 0.0
    assert duet.Capture(zelk.Duet_CaptureOptions())
    assert points.IsValid() and np.array_equal(xyz, first, equal_nan=True)

    duet.Close()
    assert not points.IsValid()
    zelk.Duet.Destroy(duet)
    assert not duet.IsValid()
    # Read and written after the library let go of them: under the sanitizers, any freed memory stops the run.
    assert np.array_equal(xyz, first, equal_nan=True)
    xyz[0, 0, 0] = 1.0
    float(np.nansum(normals))
    assert depth.shape == confidence.shape == (HEIGHT, WIDTH)
    assert float(np.nansum(depth)) > 0 and np.isfinite(confidence).all()
    assert int(pixels.sum()) > 0
    assert memoryview(points).nbytes == 0


def test_two_threads_capturing_and_closing_one_duet(zelk, duet):
    opts = zelk.Duet_CaptureOptions()
    results = capture_beside_close(duet, lambda: duet.Capture(opts))
    assert len(results) == 4 and all(isinstance(r, bool) for r in results)
    assert duet.IsValid() and duet.IsOpen()
