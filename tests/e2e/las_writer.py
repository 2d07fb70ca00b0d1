"""LAS files for the tests, written field by field from the layout of the
ASPRS LAS format (versions 1.0 to 1.4, point formats 0 to 10), and the full
decimal text export of the same points, the independent model of how a
record's coordinates read: X = Xint * scale + offset, scale and offset the
shortest decimals that give the header's doubles back (Python's repr)."""

import random
import struct
from decimal import Decimal

FORMAT_BYTES = [20, 28, 26, 34, 57, 63, 30, 36, 38, 59, 67]
HEADER_BYTES = {0: 227, 1: 227, 2: 227, 3: 235, 4: 375}


class Point:
    def __init__(self, x, y, z, ret=1, nret=1, cls=2, withheld=False):
        self.x, self.y, self.z = x, y, z
        self.ret, self.nret, self.cls, self.withheld = ret, nret, cls, withheld


def vlr(user, record_id, data):
    return struct.pack("<H16sHH32s", 0, user.encode(), record_id, len(data), b"test record") + data


def evlr(user, record_id, data):
    return struct.pack("<H16sHQ32s", 0, user.encode(), record_id, len(data), b"test record") + data


def wkt_vlr(wkt):
    return vlr("LASF_Projection", 2112, wkt.encode() + b"\0")


def geokeys_vlr(keys):
    """keys: (id, value) pairs, every value a short of its own."""
    shorts = [1, 1, 0, len(keys)]
    for k, v in keys:
        shorts += [k, 0, 1, v]
    return vlr("LASF_Projection", 34735, struct.pack("<%dH" % len(shorts), *shorts))


def record(fmt, p, extra, rnd):
    """One point record of format fmt, its fields beyond X, Y, Z and the
    ones the reader filters on filled with noise, `extra` bytes after."""
    noise = lambda n: bytes(rnd.randrange(256) for _ in range(n))
    out = struct.pack("<iiiH", p.x, p.y, p.z, rnd.randrange(65536))
    if fmt < 6:
        out += bytes([p.ret | p.nret << 3 | rnd.randrange(4) << 6,
                      p.cls | rnd.randrange(4) << 5 | (0x80 if p.withheld else 0)])
        out += noise(4)  # scan angle rank, user data, point source ID
        if fmt in (1, 3, 4, 5):
            out += struct.pack("<d", rnd.random() * 1e6)
        if fmt in (2, 3, 5):
            out += noise(6)
        if fmt in (4, 5):
            out += noise(29)  # wave packet descriptor, offset, size, location, X(t), Y(t), Z(t)
    else:
        out += bytes([p.ret | p.nret << 4,
                      rnd.choice([0, 1, 2, 8, 0x30, 0xC0]) | (0x04 if p.withheld else 0), p.cls])
        out += noise(5)  # user data, scan angle, point source ID
        out += struct.pack("<d", rnd.random() * 1e6)
        if fmt in (7, 8, 10):
            out += noise(6)
        if fmt in (8, 10):
            out += noise(2)
        if fmt in (9, 10):
            out += noise(29)
    assert len(out) == FORMAT_BYTES[fmt], (fmt, len(out))
    return out + noise(extra)


def las_bytes(points, version=4, fmt=6, scale=(0.01, 0.01, 0.01), offset=(0.0, 0.0, 0.0), extra=0, vlrs=(),
              evlrs=(), seed=1, legacy_count=True, header_size=None, record_length=None, format_byte=None,
              point_offset=None, count=None):
    """A LAS 1.<version> file of `points` in point format fmt. The other
    arguments set header fields to what a damaged file would hold."""
    rnd = random.Random(seed)
    hsize = HEADER_BYTES[version] if header_size is None else header_size
    vlr_data = b"".join(vlrs)
    poff = HEADER_BYTES[version] + len(vlr_data) if point_offset is None else point_offset
    rlen = FORMAT_BYTES[fmt] + extra if record_length is None else record_length
    n = len(points) if count is None else count
    recs = b"".join(record(fmt, p, extra, rnd) for p in points)
    xs = [p.x * scale[0] + offset[0] for p in points] or [0]
    ys = [p.y * scale[1] + offset[1] for p in points] or [0]
    zs = [p.z * scale[2] + offset[2] for p in points] or [0]
    h = b"LASF" + struct.pack("<HH16sBB32s32sHHHIIBHI", 0, 0, b"\0" * 16, 1, version, b"rastersmith tests", b"las_writer",
                              1, 2027, hsize, poff, len(vlrs), fmt if format_byte is None else format_byte, rlen,
                              n if (legacy_count and n < 2 ** 32) else 0)
    h += struct.pack("<5I", *([n, 0, 0, 0, 0] if legacy_count else [0] * 5))
    h += struct.pack("<12d", *scale, *offset, max(xs), min(xs), max(ys), min(ys), max(zs), min(zs))
    evlr_data = b"".join(evlrs)
    if version >= 3:
        h += struct.pack("<Q", 0)
    if version >= 4:
        h += struct.pack("<QIQ15Q", poff + len(recs) if evlrs else 0, len(evlrs), n, n, *([0] * 14))
    assert len(h) == HEADER_BYTES[version]
    body = h + vlr_data
    body += b"\0" * (poff - len(body)) if poff > len(body) else b""
    return body[:max(poff, len(h) + len(vlr_data))] + recs + evlr_data


def coordinate_text(v, scale, offset):
    d = Decimal(repr(scale)) * v + Decimal(repr(offset))
    return format(d, "f")


def text_export(points, scale=(0.01, 0.01, 0.01), offset=(0.0, 0.0, 0.0)):
    """The points' X Y Z as text at full precision, one record a line."""
    return "".join(" ".join(coordinate_text(v, scale[a], offset[a]) for a, v in enumerate((p.x, p.y, p.z))) + "\n"
                   for p in points)
