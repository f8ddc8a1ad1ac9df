#!/usr/bin/python3
"""Pins the simulator's codecs to the same byte examples as the library's tests; exit 0 when all hold."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from discovery_codec import decode_datagram, encode_datagram  # noqa: E402
from phe_codec import FrameReader, encode_frame  # noqa: E402

TEMPERATURE_FRAME = bytes([
    0x50, 0x48, 0x45, 0x00, 0x00, 0x2D, 0x00, 0x03, 0x00, 0x7B, 0x22, 0x69, 0x6E, 0x74, 0x5F, 0x72, 0x61, 0x6E, 0x64,
    0x22, 0x3A, 0x35, 0x2C, 0x22, 0x73, 0x74, 0x72, 0x5F, 0x54, 0x79, 0x70, 0x65, 0x22, 0x3A, 0x22, 0x54, 0x79, 0x70,
    0x65, 0x5F, 0x54, 0x65, 0x6D, 0x70, 0x65, 0x72, 0x61, 0x74, 0x75, 0x72, 0x65, 0x22, 0x7D, 0x00, 0x01, 0x02, 0x03])


def check(condition, what):
    if not condition:
        print("codec self-test failed:", what)
        sys.exit(1)


def main():
    check(encode_frame({"str_Type": "Type_Temperature", "int_rand": 5}, bytes([1, 2, 3])) == TEMPERATURE_FRAME,
          "golden frame encoding")
    reader = FrameReader()
    frames = reader.feed(b"xPH" + TEMPERATURE_FRAME[:20]) + reader.feed(TEMPERATURE_FRAME[20:])
    check(frames == [(0, b'{"int_rand":5,"str_Type":"Type_Temperature"}', bytes([1, 2, 3]))],
          "golden frame decoding across a torn magic and a split")
    text = "x" * 85
    frame = encode_frame({"str_Type": text})
    check(len(frame) == 110 and frame[5] == 101, "100-byte text gives J = 101")
    check(encode_datagram({"str_pc_mac": "", "IPConfig_CMD": "Type_Discovery"}) ==
          b'{"IPConfig_CMD":"Type_Discovery","str_pc_mac":""}\0', "discovery request bytes")
    check(decode_datagram(b'{"IPConfig_CMD":"Type_SetIp"}') == {"IPConfig_CMD": "Type_SetIp"}, "datagram without NUL")
    check(decode_datagram(b"[1]\0") is None and decode_datagram(b"\xff\0") is None, "datagrams that are no object")
    print("codec self-test passed")


if __name__ == "__main__":
    main()
