"""Pictures for the emulator runners: X window dumps (xwd's format) read, 8-bit RGB PNGs
written, with the standard library only."""

import struct
import zlib


class PictureError(Exception):
    pass


class Picture:
    """Rows of 8-bit RGB, top to bottom."""

    def __init__(self, width, height, rgb):
        if len(rgb) != width * height * 3:
            raise PictureError("pixel data does not match the picture's size")
        self.width = width
        self.height = height
        self.rgb = bytes(rgb)

    def crop(self, left, top, width, height):
        if left < 0 or top < 0 or left + width > self.width or top + height > self.height:
            raise PictureError(f"{width}x{height} at ({left}, {top}) lies outside the "
                               f"{self.width}x{self.height} picture")
        rows = []
        for y in range(top, top + height):
            start = (y * self.width + left) * 3
            rows.append(self.rgb[start:start + width * 3])
        return Picture(width, height, b"".join(rows))

    def png(self):
        """The picture as an 8-bit RGB PNG file's bytes."""
        raw = b"".join(b"\0" + self.rgb[y * self.width * 3:(y + 1) * self.width * 3]
                       for y in range(self.height))

        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

        return (b"\x89PNG\r\n\x1a\n"
                + chunk(b"IHDR", struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))


def _channel(mask):
    """Shift and width of a contiguous colour mask."""
    if mask == 0:
        raise PictureError("a colour mask is empty")
    shift = (mask & -mask).bit_length() - 1
    width = (mask >> shift).bit_length()
    return shift, width


def read_xwd(data):
    """A ZPixmap true-colour window dump of 24 or 32 bits a pixel, as an RGB picture."""
    if len(data) < 100:
        raise PictureError("window dump too short")
    fields = struct.unpack(">25I", data[:100])
    (header_size, version, pixmap_format, _, width, height, _, byte_order, _, _, _,
     bits_per_pixel, bytes_per_line, visual_class, red_mask, green_mask, blue_mask, _, _,
     ncolors) = fields[:20]
    if version != 7 or pixmap_format != 2 or visual_class not in (4, 5):
        raise PictureError("not a true-colour ZPixmap window dump")
    if bits_per_pixel not in (24, 32):
        raise PictureError(f"window dump of {bits_per_pixel} bits a pixel")
    start = header_size + ncolors * 12
    if start + bytes_per_line * height > len(data):
        raise PictureError("window dump truncated")
    step = bits_per_pixel // 8
    order = "little" if byte_order == 0 else "big"
    channels = [_channel(m) for m in (red_mask, green_mask, blue_mask)]
    if any(w != 8 for _, w in channels):
        raise PictureError("window dump without 8-bit colour channels")
    out = bytearray(width * height * 3)
    o = 0
    for y in range(height):
        row = data[start + y * bytes_per_line:start + y * bytes_per_line + width * step]
        for x in range(0, width * step, step):
            v = int.from_bytes(row[x:x + step], order)
            for shift, _ in channels:
                out[o] = (v >> shift) & 0xFF
                o += 1
    return Picture(width, height, out)
