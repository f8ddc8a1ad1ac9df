"""The "PHE" frame as the board writes and reads it, written apart from the library's codec.

Frame: b"PHE", then little-endian u16 sequence, u16 JSON length (text plus its NUL), u16 binary
length, the compact JSON text with its NUL, and the binary block.
"""
import json
import struct

MAGIC = b"PHE"
HEADER = struct.Struct("<3sHHH")


def compact(obj):
    """The board's compact JSON text: no whitespace, keys in ascending order, UTF-8."""
    return json.dumps(obj, separators=(",", ":"), sort_keys=True, ensure_ascii=False).encode("utf-8")


def encode_frame(obj, binary=b"", sequence=0, with_nul=True, json_length=None, binary_length=None):
    """One frame; the length fields may be forced to lie, for the fault knobs."""
    text = compact(obj) + (b"\0" if with_nul else b"")
    j = len(text) if json_length is None else json_length
    b = len(binary) if binary_length is None else binary_length
    return HEADER.pack(MAGIC, sequence, j, b) + text + binary


class FrameReader:
    """Cuts frames out of a byte stream, skipping bytes until a whole magic."""

    def __init__(self):
        self.pending = b""

    def feed(self, data):
        self.pending += data
        frames = []
        while True:
            start = self.pending.find(MAGIC)
            if start < 0:
                # Keep a tail that may be the start of a magic.
                keep = 2 if self.pending.endswith(b"PH") else 1 if self.pending.endswith(b"P") else 0
                self.pending = self.pending[len(self.pending) - keep:]
                return frames
            if len(self.pending) - start < HEADER.size:
                self.pending = self.pending[start:]
                return frames
            _, sequence, j, b = HEADER.unpack_from(self.pending, start)
            end = start + HEADER.size + j + b
            if len(self.pending) < end:
                self.pending = self.pending[start:]
                return frames
            block = self.pending[start + HEADER.size:start + HEADER.size + j]
            text = block.split(b"\0", 1)[0]
            binary = self.pending[start + HEADER.size + j:end]
            self.pending = self.pending[end:]
            frames.append((sequence, text, binary))
