"""Listing the simulated board from Python and what a listed Device answers."""
import pytest


def test_listing_finds_the_simulated_board(zelk, board):
    found, devices = zelk.SystemListDevices(zelk.All)
    assert found == 1 and len(devices) == 1
    device = devices[0]
    assert isinstance(device, zelk.Device) and device.IsValid()
    ok, info = device.GetDeviceInfo()
    assert ok is True
    assert info.port == "192.0.2.2"
    assert info.type == zelk.PortType_GIGE
    assert info.sn and zelk.SystemFindDevice(info.sn).IsValid()
    assert device.Print() is None and zelk.GetLastError() == 0

    kind, ip, netmask, gateway, status = device.GetNetworkConfig(zelk.NetworkDevice_LightMachine)
    assert isinstance(kind, zelk.NetworkType)
    assert ip == b"192.0.2.2" and isinstance(netmask, bytes) and isinstance(gateway, bytes)
    assert isinstance(status, int)

    assert device.SetNetworkConfig(zelk.NetworkDevice_LightMachine, zelk.NetworkType_DHCP,
                                   "192.0.2.2", "255.255.255.0", "192.0.2.1") is False
    assert zelk.GetLastError() == 6
    assert device.SetNetworkConfig(zelk.NetworkDevice_LightMachine, zelk.NetworkType_STATIC, None, None, None) is False
    assert zelk.GetLastError() == 416
    with pytest.raises(TypeError):
        device.SetNetworkConfig(zelk.NetworkDevice_LightMachine, 1, "a", "b", "c")


def test_destroy_invalidates_every_copy(zelk, board):
    _, first = zelk.SystemListDevices(zelk.GigE)
    _, second = zelk.SystemListDevices(zelk.GigE)
    assert first[0] is not second[0]
    zelk.Device.Destroy(first[0])
    assert not first[0].IsValid() and not second[0].IsValid()
    ok, info = second[0].GetDeviceInfo()
    assert ok is False and info.sn == "" and zelk.GetLastError() == 301
    with pytest.raises(TypeError):
        zelk.Device.Destroy(None)


def test_listing_without_a_board_is_empty(zelk, device_side):
    assert zelk.SystemListDevices(zelk.All) == (0, [])
    assert zelk.GetLastError() == 0
    assert zelk.SystemInit() in (True, False)
    assert zelk.SystemIsInited() in (True, False)
