#!/usr/bin/python3
"""Pins the board's trigger event codec to the byte example the camera simulator's tests use; exit 0
when it holds."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from event_codec import decode_event, encode_event  # noqa: E402

EXAMPLE = bytes([0x5A, 0x54, 0x52, 0x47, 0x06, 0x00, 0x29, 0x00, 0xB8, 0x0B, 0x00, 0x00,
                 0xF0, 0x00, 0x08, 0x00, 0x15, 0xCD, 0x5B, 0x07])
FIELDS = {"camera_mask": 6, "pattern_index": 41, "exposure_us": 3000, "brightness": 240, "colour": 8,
          "sequence": 123456789}


def main():
    failures = []
    if encode_event(**FIELDS) != EXAMPLE:
        failures.append("encode")
    if decode_event(EXAMPLE) != FIELDS:
        failures.append("decode")
    if decode_event(EXAMPLE[:-1]) is not None or decode_event(b"ZTRX" + EXAMPLE[4:]) is not None:
        failures.append("refusal")
    for failure in failures:
        print("trigger event codec:", failure, "failed")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
