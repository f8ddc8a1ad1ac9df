#!/usr/bin/python3
"""Pins the simulator's codecs to the same byte examples as the library's; exits 1 on a mismatch."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import device_files  # noqa: E402
import pelto_codec  # noqa: E402

MAC = bytes([0x02, 0x00, 0x5E, 0x00, 0x02, 0x02])


def field(text):
    return text.encode().ljust(16, b"\0")


def main():
    checks = [
        ("crc check string", pelto_codec.crc16_xmodem(b"123456789"), 0x31C3),
        ("crc empty", pelto_codec.crc16_xmodem(b""), 0),
        ("crc one", pelto_codec.crc16_xmodem(b"\x01"), 0x1021),
        ("request id 10", pelto_codec.encode_frame(10, 0), bytes.fromhex("0efdab680a000000")),
        ("request id 10 seq 5", pelto_codec.encode_frame(10, 5), bytes.fromhex("0efd5b830a050000")),
        ("write registers", pelto_codec.encode_frame(1, 0, bytes.fromhex("0050040000510100")),
         bytes.fromhex("0efdc7ff010008000050040000510100")),
        ("read-register reply", pelto_codec.encode_frame(0x82, 0, bytes.fromhex("00550100")),
         bytes.fromhex("0efd89f28200040000550100")),
        ("discovery record", pelto_codec.encode_record(2, 0, "", "", "", bytes(6), 0),
         bytes([2]) + bytes(56) + bytes([0xEB, 0x2F])),
        ("set-address record", pelto_codec.encode_record(1, 1, "192.0.2.77", "255.255.255.0", "192.0.2.1", MAC, 0),
         bytes([1, 1]) + field("192.0.2.77") + field("255.255.255.0") + field("192.0.2.1") + MAC
         + bytes([0, 0xD5, 0x51])),
    ]
    reader = pelto_codec.FrameReader()
    checks.append(("reader", reader.feed(bytes.fromhex("0efdab680a000000")), [(10, 0, b"", True)]))
    reply = pelto_codec.encode_record(2, 1, "192.0.2.2", "255.255.255.0", "192.0.2.1", MAC, 1)
    checks.append(("reply record crc", reply[57:], bytes([0x11, 0x22])))
    checks.append(("record decode", pelto_codec.decode_record(reply)["ip"], "192.0.2.2"))
    checks.append(("record 58 bytes", pelto_codec.decode_record(reply[:58]), None))
    # The 16512-byte device-data record: the table-free CRC of the frames agrees with the
    # library-independent one the record writer uses, and the fields sit at their offsets.
    record = device_files.legacy_record("SN1", "P", "D", 2, 2, (4, 2, "123", "n", "a"), (2, 1, "R", "n", "a"))
    checks.append(("record size", len(record), 16512))
    checks.append(("record crc", record[16510] | record[16511] << 8, pelto_codec.crc16_xmodem(bytes(record[:16510]))))
    checks.append(("record left type", bytes(record[70:76]), bytes([4, 0, 2, 0]) + b"12"))
    checks.append(("record right serial", bytes(record[4184:4186]), b"R\0"))
    checks.append(("image slot", bytes(device_files.image_file(False)[100:128]), b"\xff" * 28))
    failed = [name for name, got, want in checks if got != want]
    for name in failed:
        print("mismatch:", name)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
