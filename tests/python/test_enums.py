"""The enum classes: numbers, names, comparisons and the module-scope copies of their names."""
import pickle

import pytest

# In registration order: a later class's value names replace an earlier one's at module scope.
ENUM_VALUES = {
    "CameraID": [("CameraID_NONE", 0), ("CameraID_0", 1), ("CameraID_1", 2), ("CameraID_2", 4),
                 ("CameraID_Left", 1), ("CameraID_Right", 2), ("CameraID_Both", 3)],
    "PortType": [("PortType_NONE", 0), ("PortType_USB", 1), ("PortType_GIGE", 2)],
    "CameraTempSelector": [("CameraTempSelector_Camera", 0), ("CameraTempSelector_CoreBoard", 1),
                           ("CameraTempSelector_FpgaCore", 2), ("CameraTempSelector_Framegrabberboard", 3),
                           ("CameraTempSelector_Sensor", 4), ("CameraTempSelector_SensorBoard", 5)],
    "ProjectorColor": [("ProjectorColor_None", 0), ("ProjectorColor_Red", 1), ("ProjectorColor_Green", 2),
                       ("ProjectorColor_Blue", 4), ("ProjectorColor_White", 8)],
    "BalanceSelector": [("BalanceSelector_None", 0), ("BalanceSelector_Red", 1), ("BalanceSelector_Green", 2),
                        ("BalanceSelector_Blue", 3)],
    "NetworkType": [("NetworkType_DHCP", 0), ("NetworkType_STATIC", 1)],
    "NetworkDevice": [("NetworkDevice_LightMachine", 0), ("NetworkDevice_LeftCamera", 1),
                      ("NetworkDevice_RightCamera", 2)],
    "SoloCustomTransformCoordinate": [("CoordinateSelect_Disabled", 0), ("CoordinateSelect_Camera", 1),
                                      ("CoordinateSelect_CaliBoard", 2)],
    "DuetCustomTransformCoordinate": [("CoordinateSelect_Disabled", 0), ("CoordinateSelect_CameraLeft", 1),
                                      ("CoordinateSelect_CameraRight", 2), ("CoordinateSelect_CaliBoard", 3)],
    "SystemListDeviceTypeEnum": [("USB", 1), ("GigE", 2), ("All", 3)],
    "PointMapUnitEnum": [("Meter", 0), ("Millimeter", 1)],
    "ImageTypeEnum": [("None", 0), ("Mono8", 1), ("RGB8", 2), ("BGR8", 3)],
    "PointMapTypeEnum": [("None", 0), ("PointsOnly", 1), ("PointsNormals", 2)],
    "SmoothnessLevel": [("SmoothnessLevel_Off", 0), ("SmoothnessLevel_Weak", 1), ("SmoothnessLevel_Normal", 2),
                        ("SmoothnessLevel_Strong", 3)],
    "CaptureMode": [("CaptureMode_Fast", 1), ("CaptureMode_Normal", 2), ("CaptureMode_Ultra", 4),
                    ("CaptureMode_Robust", 8), ("CaptureMode_AntiInterReflection", 16)],
}


@pytest.mark.parametrize("class_name", sorted(ENUM_VALUES))
def test_values_in_order_and_docstring(zelk, class_name):
    cls = getattr(zelk, class_name)
    members = cls.__members__
    assert [(name, member.value) for name, member in members.items()] == ENUM_VALUES[class_name]
    for name, member in members.items():
        assert getattr(cls, name) is member
        assert isinstance(member.value, int) and int(member) == member.value == hash(member)
    assert cls.__doc__ == "Members:" + "".join("\n\n  " + name for name, _ in ENUM_VALUES[class_name])


def test_module_scope_names_are_the_class_instances_last_registered(zelk):
    owners = {}
    for class_name, values in ENUM_VALUES.items():
        for name, _ in values:
            owners[name] = class_name
    for name, class_name in owners.items():
        assert getattr(zelk, name) is getattr(zelk, class_name).__members__[name]
    assert getattr(zelk, "None") is zelk.PointMapTypeEnum.__members__["None"]
    assert zelk.CoordinateSelect_CaliBoard.value == 3 and zelk.CoordinateSelect_Camera.value == 1
    assert isinstance(zelk.CoordinateSelect_Disabled, zelk.DuetCustomTransformCoordinate)


def test_the_enums_are_all_there(zelk):
    enums = [name for name, value in vars(zelk).items() if isinstance(value, type) and hasattr(value, "__members__")]
    assert enums == list(ENUM_VALUES)


def test_names_of_shared_and_unnamed_numbers(zelk):
    assert zelk.CameraID(1).name == "CameraID_0"
    assert zelk.CameraID_Left.name == "CameraID_0"
    assert str(zelk.CameraID_Left) == "CameraID.CameraID_0"
    assert repr(zelk.CameraID_Right) == "<CameraID.CameraID_1: 2>"
    assert zelk.CameraID(3).name == "CameraID_Both"
    for unnamed in (zelk.CaptureMode(0), zelk.SystemListDeviceTypeEnum(0), zelk.CameraID(6)):
        assert unnamed.name == "???"
    assert zelk.CaptureMode(3).value == 3


def test_equality_with_ints_and_other_enums(zelk):
    assert zelk.CameraID_Left == 1 and 1 == zelk.CameraID_Left
    assert zelk.CameraID_Left == zelk.PortType_USB
    assert not (zelk.CameraID_NONE == None)  # noqa: E711 - the comparison itself is under test
    assert zelk.CameraID_NONE != None  # noqa: E711
    assert [10, 20, 30][zelk.CameraID_Right] == 30
    assert hex(zelk.CaptureMode_AntiInterReflection) == "0x10"


def test_no_ordering_and_no_bit_operators(zelk):
    with pytest.raises(TypeError):
        zelk.CaptureMode_Fast | zelk.CaptureMode_Normal
    with pytest.raises(TypeError):
        zelk.CaptureMode_Fast < zelk.CaptureMode_Normal
    both = zelk.CaptureMode(zelk.CaptureMode_Fast.value | zelk.CaptureMode_Normal.value)
    assert both.value == 3


@pytest.mark.parametrize("number", [-1, 4294967296, 1.0, "1"])
def test_numbers_outside_32_bits_unsigned_are_refused(zelk, number):
    with pytest.raises(TypeError):
        zelk.CameraID(number)


def test_full_32_bit_numbers_and_pickling(zelk):
    top = zelk.CameraID(value=4294967295)
    assert top.value == 4294967295 and int(top) == 4294967295 and top.name == "???"
    assert pickle.loads(pickle.dumps(top)).value == 4294967295
    again = pickle.loads(pickle.dumps(zelk.CameraID_Left))
    assert again == 1 and again.name == "CameraID_0"


def test_enum_arguments_take_only_their_own_class(zelk):
    with pytest.raises(TypeError):
        zelk.ImageTypeToString(2)
    with pytest.raises(TypeError):
        zelk.ImageTypeToString(zelk.PointMapTypeEnum.PointsNormals)
    with pytest.raises(TypeError):
        zelk.SystemListDevices(None)
