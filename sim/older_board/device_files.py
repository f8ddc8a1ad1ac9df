"""Device files of the simulated older board: "DDATA" (JSON text or the 16512-byte record),
"UDATA" and the image files, written apart from the library's codecs.

The 16512-byte record: serial[17] product[9] date[10] model u16, 30 unused, camera count u8,
1 unused, then per camera at 70 (left) and 4180 (right): index u16, type u16, serial[9],
two 2048-byte calibration texts; the CRC-16/XMODEM of bytes 0..16509 closes it, low byte first.
"""

import binascii
import json
import struct

LEGACY_SIZE = 16512


def board_document(serial, product="P-0001", date="2021-05-04", model=2, left_sn="L100", right_sn="R200",
                   left_type=1, right_type=1, lm=None, near=300, far=900):
    doc = {
        "Board": {"serialNum": serial, "productID": product, "manufacDate": date, "model": model,
                  "wokingdist_near": near, "wokingdist_far": far},
        "cameraNum": 2,
        "CameraInfo_Left": {"cameraIndex": 4, "cameraType": left_type, "sn": left_sn,
                            "cameraParam31415926Norm": "norm-left " + serial,
                            "cameraParam31415926535A": "535a-left " + serial},
        "CameraInfo_Right": {"cameraIndex": 2, "cameraType": right_type, "sn": right_sn,
                             "cameraParam31415926Norm": "norm-right " + serial,
                             "cameraParam31415926535A": "535a-right " + serial},
    }
    if lm is not None:
        doc["LM"] = lm
    return doc


def json_file(document):
    return bytearray(json.dumps(document, separators=(",", ":")).encode() + b"\0")


def _text(value, size):
    raw = value.encode()[: size - 1]
    return raw + b"\0" * (size - len(raw))


def legacy_record(serial, product, date, model, count, left, right):
    """left/right: (index, type, serial, norm text, 535a text)."""
    out = bytearray(LEGACY_SIZE)
    out[0:17] = _text(serial, 17)
    out[17:26] = _text(product, 9)
    out[26:36] = _text(date, 10)
    struct.pack_into("<H", out, 36, model)
    out[68] = count
    for base, cam in ((70, left), (4180, right)):
        index, ctype, sn, norm, a = cam
        struct.pack_into("<HH", out, base, index, ctype)
        out[base + 4:base + 13] = _text(sn, 9)
        out[base + 13:base + 13 + 2048] = _text(norm, 2048)
        out[base + 2061:base + 2061 + 2048] = _text(a, 2048)
    crc = binascii.crc_hqx(bytes(out[:16510]), 0)
    out[16510] = crc & 0xFF
    out[16511] = crc >> 8
    return out


def image_file(valid):
    """128 bytes; bytes 100..127 are all 0xFF in an uninitialised slot."""
    data = bytearray(range(100)) + bytearray(b"\xff" * 28)
    if valid:
        data[120] = 0x12
    return data
