"""The trigger line's event datagram: 20 bytes, little-endian.

"ZTRG", u16 camera mask (4 left, 2 right; 0 for a projection without camera triggers), u16 pattern
index, u32 exposure in microseconds, u16 brightness, u16 colour (ProjectorColor bits), u32 sequence
number (events the board has sent before this one).
"""
import struct

MAGIC = b"ZTRG"
LAYOUT = struct.Struct("<4sHHIHHI")
SIZE = LAYOUT.size


def encode_event(camera_mask, pattern_index, exposure_us, brightness, colour, sequence):
    return LAYOUT.pack(MAGIC, camera_mask & 0xFFFF, pattern_index & 0xFFFF, exposure_us & 0xFFFFFFFF,
                       brightness & 0xFFFF, colour & 0xFFFF, sequence & 0xFFFFFFFF)


def decode_event(data):
    """The event's fields as a dict, or None for a datagram that is no event."""
    if len(data) != SIZE:
        return None
    magic, mask, pattern, exposure, brightness, colour, sequence = LAYOUT.unpack(data)
    if magic != MAGIC:
        return None
    return {"camera_mask": mask, "pattern_index": pattern, "exposure_us": exposure,
            "brightness": brightness, "colour": colour, "sequence": sequence}
