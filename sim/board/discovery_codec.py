"""Discovery and set-IP datagrams as the board sees them: JSON text followed by one NUL."""
import json

from phe_codec import compact


def decode_datagram(data):
    """The request object of a datagram, or None when it is not a JSON object."""
    text = data.split(b"\0", 1)[0]
    try:
        obj = json.loads(text.decode("utf-8"))
    except (UnicodeDecodeError, ValueError):
        return None
    return obj if isinstance(obj, dict) else None


def encode_datagram(obj, with_nul=True, pad_to=0):
    text = compact(obj)
    if pad_to > len(text):
        text += b" " * (pad_to - len(text))
    return text + (b"\0" if with_nul else b"")


def discovery_reply(board, pc_ip, pc_mac):
    return {
        "str_serial_num": board["serial_num"],
        "str_product_id": board["product_id"],
        "str_nickname": board["nickname"],
        "str_dna": board["dna"],
        "int_left_camera_type": board["left_camera_type"],
        "str_left_camera_sn": board["left_camera_sn"],
        "int_right_camera_type": board["right_camera_type"],
        "str_right_camera_sn": board["right_camera_sn"],
        "str_fwversion": board["fwversion"],
        "int_status": board["status"],
        "int_socket_method": board["method"],
        "str_socket_ip": board["ip"],
        "str_socket_netmask": board["netmask"],
        "str_socket_gateway": board["gateway"],
        "str_socket_mac": board["mac"],
        "str_pc_mac": pc_mac,
        "str_pc_ip": pc_ip,
    }
