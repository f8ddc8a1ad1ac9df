"""Wire formats of the older board generation, written apart from the library's codecs.

Command frames (both directions, little-endian):
  0x0E 0xFD, CRC-16/XMODEM of everything from the type on, type, sequence or status,
  uint16 payload length, payload.
The 59-byte UDP configuration record:
  command, method, ip[16], netmask[16], gateway[16], mac[6], result, CRC-16 of bytes 0..56.
"""

import struct

MAGIC = b"\x0e\xfd"
HEADER = 8
RECORD_SIZE = 59


def crc16_xmodem(data):
    """Bit by bit, on purpose: the library uses a table."""
    crc = 0
    for byte in data:
        crc ^= byte << 8
        for _ in range(8):
            if crc & 0x8000:
                crc = ((crc << 1) ^ 0x1021) & 0xFFFF
            else:
                crc = (crc << 1) & 0xFFFF
    return crc


def encode_frame(type_byte, second_byte, payload=b"", length=None, crc=None):
    """A frame; length and crc may be forced to wrong values by fault knobs."""
    if length is None:
        length = len(payload)
    body = struct.pack("<BBH", type_byte & 0xFF, second_byte & 0xFF, length & 0xFFFF) + payload
    if crc is None:
        crc = crc16_xmodem(body)
    return MAGIC + struct.pack("<H", crc & 0xFFFF) + body


class FrameReader:
    """Collects request frames from a byte stream. A board skips bytes until it sees the
    magic again, so a host that sent garbage can still be answered afterwards."""

    def __init__(self):
        self.buffer = bytearray()

    def feed(self, data):
        """Returns a list of (type, sequence, payload, crc_ok)."""
        self.buffer += data
        frames = []
        while True:
            start = self.buffer.find(MAGIC)
            if start < 0:
                # keep a trailing 0x0E, it may begin the next magic
                del self.buffer[: max(0, len(self.buffer) - 1)]
                return frames
            del self.buffer[:start]
            if len(self.buffer) < HEADER:
                return frames
            crc, type_byte, sequence, length = struct.unpack_from("<HBBH", self.buffer, 2)
            if len(self.buffer) < HEADER + length:
                if length > 4123:
                    del self.buffer[:2]
                    continue
                return frames
            body = bytes(self.buffer[4 : HEADER + length])
            del self.buffer[: HEADER + length]
            frames.append((type_byte, sequence, body[4:], crc16_xmodem(body) == crc))


def _text(field):
    return field.split(b"\0", 1)[0].decode("ascii", "replace")


def encode_record(command, method, ip, netmask, gateway, mac, result):
    def field(text):
        raw = text.encode("ascii")[:15]
        return raw + b"\0" * (16 - len(raw))

    body = bytes([command & 0xFF, method & 0xFF]) + field(ip) + field(netmask) + field(gateway)
    body += bytes(mac) + bytes([result & 0xFF])
    return body + struct.pack("<H", crc16_xmodem(body))


def decode_record(data):
    """A dict, or None when the datagram is not a whole record with a good CRC."""
    if len(data) != RECORD_SIZE:
        return None
    if struct.unpack_from("<H", data, 57)[0] != crc16_xmodem(data[:57]):
        return None
    return {
        "command": data[0],
        "method": data[1],
        "ip": _text(data[2:18]),
        "netmask": _text(data[18:34]),
        "gateway": _text(data[34:50]),
        "mac": bytes(data[50:56]),
        "result": data[56],
    }
