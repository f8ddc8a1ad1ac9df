"""The capture-option and custom-transformation records of Solo."""
import math

import numpy as np
import pytest


def test_capture_options_defaults(zelk):
    opts = zelk.Solo_CaptureOptions()
    assert opts.exposure_time_3d == 11 and opts.projector_brightness == 240
    assert opts.capture_mode == zelk.CaptureMode_Normal and isinstance(opts.capture_mode, zelk.CaptureMode)
    assert opts.smoothness == zelk.SmoothnessLevel_Off
    assert (opts.roi.x, opts.roi.y, opts.roi.width, opts.roi.height) == (0, 0, 0, 0)
    assert (opts.truncate_z_min, opts.truncate_z_max) == (-9999.0, 9999.0)
    assert opts.transform_to_camera is True and opts.calc_normal is False
    assert (opts.gamma_2d, opts.gamma_3d, opts.scan_times, opts.noise_removal_point_number) == (1.0, 1.0, 1, 40)
    for hidden in ("hdr_exposuretime_content", "hdr_gain_3d", "hdr_scan_times", "hdr_projector_brightness"):
        assert not hasattr(opts, hidden)


def test_hdr_getters(zelk):
    opts = zelk.Solo_CaptureOptions()
    assert [opts.GetHDRExposureTimeContent(i) for i in (0, 1, 2, 3, -1)] == [11, 20, 50, -1, -1]
    assert [opts.GetHDRScanTimesContent(i) for i in (0, 2, 3)] == [1, 1, -1]
    assert [opts.GetHDRProjectorBrightnessContent(i) for i in (1, -5)] == [240, -1]
    assert opts.GetHDRGainContent(3) == -1.0 and opts.GetHDRGainContent(0) == 0.0


@pytest.mark.parametrize("setter, getter, index, value, accepted", [
    ("SetHDRExposureTimeContent", "GetHDRExposureTimeContent", 1, 2, False),
    ("SetHDRExposureTimeContent", "GetHDRExposureTimeContent", 1, 100, True),
    ("SetHDRExposureTimeContent", "GetHDRExposureTimeContent", 3, 50, False),
    ("SetHDRExposureTimeContent", "GetHDRExposureTimeContent", -1, 50, False),
    ("SetHDRProjectorBrightnessContent", "GetHDRProjectorBrightnessContent", 0, 1, True),
    ("SetHDRProjectorBrightnessContent", "GetHDRProjectorBrightnessContent", 0, 240, True),
    ("SetHDRProjectorBrightnessContent", "GetHDRProjectorBrightnessContent", 0, 0, False),
    ("SetHDRProjectorBrightnessContent", "GetHDRProjectorBrightnessContent", 0, 241, False),
    ("SetHDRScanTimesContent", "GetHDRScanTimesContent", 0, 1, False),
    ("SetHDRScanTimesContent", "GetHDRScanTimesContent", 0, 2, True),
    ("SetHDRScanTimesContent", "GetHDRScanTimesContent", 0, 4, True),
    ("SetHDRScanTimesContent", "GetHDRScanTimesContent", 0, 5, False),
    ("SetHDRGainContent", "GetHDRGainContent", 2, 0.0, True),
    ("SetHDRGainContent", "GetHDRGainContent", 2, 20.0, True),
    ("SetHDRGainContent", "GetHDRGainContent", 2, -0.5, False),
    ("SetHDRGainContent", "GetHDRGainContent", 2, 20.5, False),
    ("SetHDRGainContent", "GetHDRGainContent", 2, math.nan, False),
])
def test_hdr_setters(zelk, setter, getter, index, value, accepted):
    opts = zelk.Solo_CaptureOptions()
    before = [getattr(opts, getter)(i) for i in range(3)]
    assert getattr(opts, setter)(index, value) is accepted
    after = [getattr(opts, getter)(i) for i in range(3)]
    if accepted:
        before[index] = value
    assert after == before


def test_gain_is_kept_in_single_precision(zelk):
    opts = zelk.Solo_CaptureOptions()
    assert opts.SetHDRGainContent(0, 0.1)
    assert opts.GetHDRGainContent(0) == 0.10000000149011612
    opts.gain_3d = 0.1
    assert opts.gain_3d == 0.10000000149011612
    with pytest.raises(TypeError):
        opts.SetHDRExposureTimeContent(0, 5.5)


def test_properties_store_without_range_checks_and_check_types(zelk):
    opts = zelk.Solo_CaptureOptions()
    opts.exposure_time_3d = 1000
    assert opts.exposure_time_3d == 1000
    with pytest.raises(TypeError):
        opts.capture_mode = 2
    with pytest.raises(TypeError):
        opts.exposure_time_3d = 2**31
    with pytest.raises(TypeError):
        opts.smoothness = zelk.CaptureMode_Fast
    opts.capture_mode = zelk.CaptureMode(zelk.CaptureMode_Fast.value | zelk.CaptureMode_Normal.value)
    assert opts.capture_mode.value == 3


def test_roi_read_from_a_record_refers_into_it(zelk):
    opts = zelk.Solo_CaptureOptions()
    roi = opts.roi
    del opts
    roi.width = 64
    holder = zelk.Solo_CaptureOptions()
    holder.roi = zelk.ROI(1, 2, 3, 4)
    view = holder.roi
    view.x = 9
    assert (holder.roi.x, holder.roi.y) == (9, 2)
    assert roi.width == 64


def test_set_transform_takes_the_row_order_the_array_shows(zelk):
    transform = zelk.Solo_CustomTransformOptions()
    assert transform.coordinate_select == zelk.SoloCustomTransformCoordinate.CoordinateSelect_Disabled
    transform.coordinate_select = zelk.CoordinateSelect_Camera
    matrix = np.arange(16, dtype=np.float64).reshape(4, 4)
    for array in (np.eye(4), np.eye(4, dtype=np.int32), matrix.T, list(range(16)), matrix.ravel()):
        assert transform.SetTransform(array) is None
    assert transform.coordinate_select == zelk.CoordinateSelect_Camera
    assert not hasattr(transform, "matrix")
    assert "numpy.ndarray[numpy.float64]" in transform.SetTransform.__doc__


def test_set_transform_refuses_anything_but_16_values(zelk):
    transform = zelk.Solo_CustomTransformOptions()
    for bad in (np.eye(3), np.zeros(17), [], "not numbers", None):
        with pytest.raises(TypeError):
            transform.SetTransform(bad)


def test_transform_coordinates_take_only_their_own_class(zelk):
    transform = zelk.Solo_CustomTransformOptions()
    # The module-scope name is the Duet class's once both exist; a plain int is refused either way.
    with pytest.raises(TypeError):
        transform.coordinate_select = 0
    transform.coordinate_select = zelk.SoloCustomTransformCoordinate(2)
    assert transform.coordinate_select.name == "CoordinateSelect_CaliBoard"
