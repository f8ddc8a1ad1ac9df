"""Size, ROI, ROIRange and DeviceInfo: plain copies with checked 32-bit fields."""
import pytest


def test_size_constructors_and_aliases(zelk):
    size = zelk.Size()
    assert (size.width, size.height) == (0, 0)
    size.cols, size.rows = 640, 480
    assert (size.width, size.height) == (640, 480)
    size.width = 7
    assert size.cols == 7
    assert (zelk.Size(3, 4).width, zelk.Size(3, 4).height) == (3, 4)


def test_roi_and_roi_range_constructors(zelk):
    roi = zelk.ROI(1, 2, 3, 4)
    assert (roi.x, roi.y, roi.width, roi.height) == (1, 2, 3, 4)
    assert (zelk.ROI().x, zelk.ROI().height) == (0, 0)
    fields = ["x_step", "y_step", "width_step", "height_step", "width_min", "height_min", "width_max", "height_max"]
    empty = zelk.ROIRange()
    assert [getattr(empty, f) for f in fields] == [0] * 8
    with pytest.raises(TypeError):
        zelk.ROIRange(1, 1, 1, 1, 0, 0, 9, 9)


@pytest.mark.parametrize("value", [1.5, 2**31, -(2**31) - 1, None, "3"])
def test_fields_take_only_32_bit_integers(zelk, value):
    roi = zelk.ROI()
    with pytest.raises(TypeError):
        roi.x = value
    with pytest.raises(TypeError):
        zelk.Size(value, 1)
    assert roi.x == 0


def test_extreme_32_bit_values_are_kept(zelk):
    size = zelk.Size(2**31 - 1, -(2**31))
    assert (size.width, size.height) == (2**31 - 1, -(2**31))


def test_device_classes_cannot_be_built(zelk):
    with pytest.raises(TypeError):
        zelk.DeviceInfo()
    with pytest.raises(TypeError):
        zelk.Device()
    with pytest.raises(TypeError):
        zelk.Image()


def test_invalid_device_gives_zeroed_info_with_code_301(zelk, device_side):
    devices_found, devices = zelk.SystemListDevices(zelk.All)
    assert (devices_found, devices) == (0, [])
    assert zelk.GetLastError() == 0
    device = zelk.SystemFindDevice("nobody")
    assert not device.IsValid()
    assert zelk.GetLastError() == 301
    ok, info = device.GetDeviceInfo()
    assert ok is False
    assert zelk.GetLastError() == 301
    assert (info.name, info.sn, info.factroydate, info.port) == ("", "", "", "")
    assert info.type == zelk.PortType_NONE and info.cameraid == zelk.CameraID_NONE
    assert isinstance(info.type, zelk.PortType) and isinstance(info.support_capture_mode, zelk.CaptureMode)
    assert (info.boardmodel, info.support_duet, info.support_solo) == (0, False, False)
    with pytest.raises(AttributeError):
        info.name = "x"
    assert zelk.SystemFindDevice(None).IsValid() is False
    assert zelk.GetLastError() == 416
