"""What the module holds and in which order it was registered."""
import types

REGISTRATION_ORDER = [
    "GetVersion", "GetLastError", "GetLastErrorMessage", "Size", "ROI", "ROIRange",
    "CameraID", "PortType", "CameraTempSelector", "ProjectorColor", "BalanceSelector", "NetworkType",
    "NetworkDevice", "SoloCustomTransformCoordinate", "DuetCustomTransformCoordinate",
    "DeviceInfo", "Device", "SystemListDeviceTypeEnum", "PointMapUnitEnum",
    "SystemListDeviceTypeToString", "SystemListDevices", "ImageTypeEnum", "ImageTypeToString",
    "ImageTypeGetPixelSize", "ImageCreate", "ImageDestroy", "Image", "DepthMap", "ConfidenceMap",
    "PointMapTypeEnum", "PointMapTypeToString", "PointMapCreate", "PointMapDestroy", "PointMap", "NormalData",
    "SystemInit", "SystemIsInited", "SystemShutdown", "SystemFindDevice",
    "Solo_CaptureOptions", "Solo_CustomTransformOptions", "SmoothnessLevel", "CaptureMode", "Solo",
    "Duet_CaptureOptions", "Duet_CustomTransformOptions", "Duet",
]


def registered(zelk):
    return [name for name, value in vars(zelk).items()
            if isinstance(value, (type, types.BuiltinFunctionType))]


def test_everything_is_registered_in_order(zelk):
    assert registered(zelk) == REGISTRATION_ORDER


def test_module_is_named_and_has_no_docstring(zelk):
    assert zelk.__name__ == "PyZelk"
    assert zelk.__doc__ is None


def test_docstrings_of_the_functions_that_have_one(zelk):
    for name, text in [("SystemInit", "Initialize system."), ("SystemIsInited", "System Is Inited?"),
                       ("SystemShutdown", "Shut down the system."),
                       ("SystemFindDevice", "Find the device with serial number."),
                       ("ImageDestroy", "Destroy the image")]:
        assert getattr(zelk, name).__doc__.rstrip().endswith(text)


def test_signatures_name_classes_registered_before_them(zelk):
    assert "Zelk::Image" in zelk.ImageDestroy.__doc__
    assert "Zelk::PointMap" in zelk.PointMapCreate.__doc__
    assert "-> PyZelk.Device" in zelk.SystemFindDevice.__doc__
    assert "serialNumber" in zelk.SystemFindDevice.__doc__


def test_version_and_last_error(zelk):
    assert zelk.GetVersion().startswith("v")
    assert isinstance(zelk.GetLastError(), int)
    assert isinstance(zelk.GetLastErrorMessage(), str)


def test_type_names_and_pixel_sizes(zelk):
    assert zelk.ImageTypeToString(zelk.ImageTypeEnum.RGB8) == "ImageType::RGB8"
    assert zelk.ImageTypeToString(zelk.ImageTypeEnum(7)) == "Invalid!"
    assert zelk.PointMapTypeToString(zelk.PointMapTypeEnum.PointsNormals) == "PointMapType::PointsNormals"
    assert zelk.SystemListDeviceTypeToString(zelk.GigE) == "SystemListDeviceType::GigE"
    assert zelk.SystemListDeviceTypeToString(zelk.SystemListDeviceTypeEnum(0)) == "SystemListDeviceType::None"
    assert zelk.SystemListDeviceTypeToString(zelk.SystemListDeviceTypeEnum(9)) == "Invalid"
    sizes = {"None": 0, "Mono8": 1, "RGB8": 3, "BGR8": 3}
    for name, size in sizes.items():
        assert zelk.ImageTypeGetPixelSize(zelk.ImageTypeEnum.__members__[name]) == size
