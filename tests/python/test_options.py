"""The capture-option and custom-transformation records of Solo and Duet."""
import math

import numpy as np
import pytest

RECORDS = ["Solo_CaptureOptions", "Duet_CaptureOptions"]
TRANSFORMS = [("Solo_CustomTransformOptions", "SoloCustomTransformCoordinate"),
              ("Duet_CustomTransformOptions", "DuetCustomTransformCoordinate")]
HDR_ACCESSORS = ["GetHDRExposureTimeContent", "SetHDRExposureTimeContent", "GetHDRGainContent", "SetHDRGainContent",
                 "GetHDRScanTimesContent", "SetHDRScanTimesContent", "GetHDRProjectorBrightnessContent",
                 "SetHDRProjectorBrightnessContent"]
# The properties of each record in registration order; the HDR arrays are reached only by accessors.
PROPERTIES = {
    "Solo_CaptureOptions": [
        "calc_normal", "transform_to_camera", "filter_range", "use_auto_noise_removal", "noise_removal_distance",
        "noise_removal_point_number", "light_contrast_threshold", "phase_filter_range", "exposure_time_2d",
        "exposure_time_3d", "projector_brightness", "gain_2d", "gain_3d", "hdr_exposure_times", "calc_normal_radius",
        "gamma_2d", "gamma_3d", "use_projector_capturing_2d_image", "smoothness", "downsample_distance",
        "capture_mode", "confidence_threshold", "roi", "truncate_z_min", "truncate_z_max",
        "bilateral_filter_kernal_size", "bilateral_filter_depth_sigma", "bilateral_filter_space_sigma", "scan_times"],
    "Duet_CaptureOptions": [
        "transform_to_camera", "projector_brightness", "calc_normal", "calc_normal_radius", "light_contrast_threshold",
        "edge_noise_reduction_threshold", "exposure_time_2d", "exposure_time_3d", "gain_2d", "gain_3d",
        "hdr_exposure_times", "gamma_2d", "gamma_3d", "projector_color", "use_projector_capturing_2d_image",
        "smoothness", "use_auto_noise_removal", "noise_removal_distance", "noise_removal_point_number",
        "downsample_distance", "capture_mode", "confidence_threshold", "scan_times", "bilateral_filter_kernal_size",
        "bilateral_filter_depth_sigma", "bilateral_filter_space_sigma"],
}


@pytest.mark.parametrize("record", RECORDS)
def test_members_in_registration_order(zelk, record):
    names = [name for name in vars(getattr(zelk, record)) if not name.startswith("_")]
    assert names == PROPERTIES[record] + HDR_ACCESSORS


def test_solo_defaults(zelk):
    opts = zelk.Solo_CaptureOptions()
    assert opts.exposure_time_3d == 11 and opts.projector_brightness == 240
    assert opts.capture_mode == zelk.CaptureMode_Normal and isinstance(opts.capture_mode, zelk.CaptureMode)
    assert opts.smoothness == zelk.SmoothnessLevel_Off
    assert (opts.roi.x, opts.roi.y, opts.roi.width, opts.roi.height) == (0, 0, 0, 0)
    assert (opts.truncate_z_min, opts.truncate_z_max) == (-9999.0, 9999.0)
    assert opts.transform_to_camera is True and opts.calc_normal is False
    assert (opts.gamma_2d, opts.gamma_3d, opts.scan_times, opts.noise_removal_point_number) == (1.0, 1.0, 1, 40)


def test_duet_defaults(zelk):
    opts = zelk.Duet_CaptureOptions()
    expected = {
        "projector_brightness": 240, "calc_normal": False, "calc_normal_radius": 5, "light_contrast_threshold": 3,
        "edge_noise_reduction_threshold": 2, "exposure_time_2d": 11, "exposure_time_3d": 11, "gain_2d": 0.0,
        "gain_3d": 0.0, "hdr_exposure_times": 0, "gamma_2d": 1.0, "gamma_3d": 1.0,
        "use_projector_capturing_2d_image": True, "use_auto_noise_removal": True, "noise_removal_distance": 0.0,
        "noise_removal_point_number": 40, "downsample_distance": 0.0, "confidence_threshold": 0.0, "scan_times": 1,
        "bilateral_filter_kernal_size": 0, "bilateral_filter_depth_sigma": 0.0, "bilateral_filter_space_sigma": 0.0,
    }
    assert {name: getattr(opts, name) for name in expected} == expected
    for name, cls, value in [("transform_to_camera", zelk.CameraID, 1), ("projector_color", zelk.ProjectorColor, 4),
                             ("smoothness", zelk.SmoothnessLevel, 0), ("capture_mode", zelk.CaptureMode, 2)]:
        assert isinstance(getattr(opts, name), cls) and getattr(opts, name).value == value
    assert [[getattr(opts, getter)(i) for i in range(3)]
            for getter in ("GetHDRExposureTimeContent", "GetHDRGainContent", "GetHDRScanTimesContent",
                           "GetHDRProjectorBrightnessContent")] == [[11, 20, 50], [0.0] * 3, [1] * 3, [240] * 3]


@pytest.mark.parametrize("record", RECORDS)
def test_hdr_getters(zelk, record):
    opts = getattr(zelk, record)()
    assert [opts.GetHDRExposureTimeContent(i) for i in (0, 1, 2, 3, -1)] == [11, 20, 50, -1, -1]
    assert [opts.GetHDRScanTimesContent(i) for i in (0, 2, 3)] == [1, 1, -1]
    assert [opts.GetHDRProjectorBrightnessContent(i) for i in (1, -5)] == [240, -1]
    assert opts.GetHDRGainContent(3) == -1.0 and opts.GetHDRGainContent(0) == 0.0


# setter, getter, index, value, accepted by Solo, accepted by Duet
HDR_SETTINGS = [
    ("SetHDRExposureTimeContent", "GetHDRExposureTimeContent", 1, 2, False, False),
    ("SetHDRExposureTimeContent", "GetHDRExposureTimeContent", 1, 100, True, True),
    ("SetHDRExposureTimeContent", "GetHDRExposureTimeContent", 3, 50, False, False),
    ("SetHDRExposureTimeContent", "GetHDRExposureTimeContent", -1, 50, False, False),
    ("SetHDRProjectorBrightnessContent", "GetHDRProjectorBrightnessContent", 0, 1, True, True),
    ("SetHDRProjectorBrightnessContent", "GetHDRProjectorBrightnessContent", 0, 240, True, True),
    ("SetHDRProjectorBrightnessContent", "GetHDRProjectorBrightnessContent", 0, 0, False, False),
    ("SetHDRProjectorBrightnessContent", "GetHDRProjectorBrightnessContent", 0, 241, False, False),
    ("SetHDRScanTimesContent", "GetHDRScanTimesContent", 0, 1, False, True),
    ("SetHDRScanTimesContent", "GetHDRScanTimesContent", 0, 2, True, True),
    ("SetHDRScanTimesContent", "GetHDRScanTimesContent", 0, 4, True, True),
    ("SetHDRScanTimesContent", "GetHDRScanTimesContent", 0, 5, False, True),
    ("SetHDRScanTimesContent", "GetHDRScanTimesContent", 0, 8, False, True),
    ("SetHDRScanTimesContent", "GetHDRScanTimesContent", 0, 9, False, False),
    ("SetHDRGainContent", "GetHDRGainContent", 2, 0.0, True, True),
    ("SetHDRGainContent", "GetHDRGainContent", 2, 20.0, True, True),
    ("SetHDRGainContent", "GetHDRGainContent", 2, -0.5, False, False),
    ("SetHDRGainContent", "GetHDRGainContent", 2, 20.5, False, False),
    ("SetHDRGainContent", "GetHDRGainContent", 2, math.nan, False, False),
]


@pytest.mark.parametrize("setter, getter, index, value, solo_accepts, duet_accepts", HDR_SETTINGS)
def test_hdr_setters(zelk, setter, getter, index, value, solo_accepts, duet_accepts):
    for record, accepted in (("Solo_CaptureOptions", solo_accepts), ("Duet_CaptureOptions", duet_accepts)):
        opts = getattr(zelk, record)()
        before = [getattr(opts, getter)(i) for i in range(3)]
        assert getattr(opts, setter)(index, value) is accepted, record
        after = [getattr(opts, getter)(i) for i in range(3)]
        if accepted:
            before[index] = value
        assert after == before, record


@pytest.mark.parametrize("record", RECORDS)
def test_gain_is_kept_in_single_precision(zelk, record):
    opts = getattr(zelk, record)()
    assert opts.SetHDRGainContent(0, 0.1)
    assert opts.GetHDRGainContent(0) == 0.10000000149011612
    opts.gain_3d = 0.1
    assert opts.gain_3d == 0.10000000149011612
    with pytest.raises(TypeError):
        opts.SetHDRExposureTimeContent(0, 5.5)


@pytest.mark.parametrize("record", RECORDS)
def test_properties_store_without_range_checks_and_check_types(zelk, record):
    opts = getattr(zelk, record)()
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


def test_duet_record_fields_of_its_own(zelk):
    opts = zelk.Duet_CaptureOptions()
    opts.transform_to_camera = zelk.CameraID_Right
    opts.projector_color = zelk.ProjectorColor(zelk.ProjectorColor_Red.value | zelk.ProjectorColor_Blue.value)
    assert opts.transform_to_camera.name == "CameraID_1" and opts.projector_color.name == "???"
    for field, wrong in [("transform_to_camera", True), ("transform_to_camera", 2),
                         ("projector_color", zelk.CameraID_Left), ("edge_noise_reduction_threshold", 1.5)]:
        with pytest.raises(TypeError):
            setattr(opts, field, wrong)
    # A field read as an object refers into the record, which it keeps alive.
    colour = opts.projector_color
    del opts
    assert colour.value == 5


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


@pytest.mark.parametrize("record, coordinates", TRANSFORMS)
def test_set_transform_takes_the_row_order_the_array_shows(zelk, record, coordinates):
    transform = getattr(zelk, record)()
    selection = getattr(zelk, coordinates)
    assert transform.coordinate_select == selection.CoordinateSelect_Disabled
    transform.coordinate_select = selection.CoordinateSelect_CaliBoard
    matrix = np.arange(16, dtype=np.float64).reshape(4, 4)
    for array in (np.eye(4), np.eye(4, dtype=np.int32), matrix.T, list(range(16)), matrix.ravel()):
        assert transform.SetTransform(array) is None
    assert transform.coordinate_select == selection.CoordinateSelect_CaliBoard
    assert not hasattr(transform, "matrix")
    assert "numpy.ndarray[numpy.float64]" in transform.SetTransform.__doc__


@pytest.mark.parametrize("record, coordinates", TRANSFORMS)
def test_set_transform_refuses_anything_but_16_values(zelk, record, coordinates):
    transform = getattr(zelk, record)()
    for bad in (np.eye(3), np.zeros(17), [], "not numbers", None):
        with pytest.raises(TypeError):
            transform.SetTransform(bad)


def test_transform_coordinates_take_only_their_own_class(zelk):
    solo = zelk.Solo_CustomTransformOptions()
    duet = zelk.Duet_CustomTransformOptions()
    # The module-scope name belongs to the Duet class, registered later; it equals Solo's yet is refused.
    assert zelk.CoordinateSelect_Disabled == zelk.SoloCustomTransformCoordinate.CoordinateSelect_Disabled
    for record, wrong in [(solo, zelk.CoordinateSelect_Disabled), (solo, 0), (duet, zelk.CoordinateSelect_Camera),
                          (duet, 3)]:
        with pytest.raises(TypeError):
            record.coordinate_select = wrong
    solo.coordinate_select = zelk.SoloCustomTransformCoordinate(2)
    duet.coordinate_select = zelk.CoordinateSelect_CameraRight
    assert solo.coordinate_select.name == "CoordinateSelect_CaliBoard"
    assert duet.coordinate_select.name == "CoordinateSelect_CameraRight"
