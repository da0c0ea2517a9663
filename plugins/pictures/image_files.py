"""Writers of the picture files: 16-colour BMP (bitmap resources), ICO (icon groups of
16-colour images with a transparency mask) and PNG (the preview sheet)."""
import struct
import zlib

from canvas import PALETTE, TRANSPARENT


def _palette_bytes():
    return b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in PALETTE)


def _rows_4bpp(canvas, transparent_as=None):
    """The canvas as 4-bit rows, bottom row first, each padded to 4 bytes."""
    stride = ((canvas.width * 4 + 31) // 32) * 4
    out = bytearray()
    for y in range(canvas.height - 1, -1, -1):
        row = bytearray(stride)
        for x in range(canvas.width):
            c = canvas.pixels[y][x]
            if transparent_as is not None and c == TRANSPARENT:
                c = transparent_as
            row[x // 2] |= c << (4 if x % 2 == 0 else 0)
        out += row
    return bytes(out)


def _mask_rows(canvas):
    """The AND mask of an icon image: 1 where the canvas is transparent."""
    stride = ((canvas.width + 31) // 32) * 4
    out = bytearray()
    for y in range(canvas.height - 1, -1, -1):
        row = bytearray(stride)
        for x in range(canvas.width):
            if canvas.pixels[y][x] == TRANSPARENT:
                row[x // 8] |= 0x80 >> (x % 8)
        out += row
    return bytes(out)


def bmp_bytes(canvas):
    pixels = _rows_4bpp(canvas)
    info = struct.pack("<IiiHHIIiiII", 40, canvas.width, canvas.height, 1, 4, 0, len(pixels),
                       2835, 2835, 16, 16)
    offset = 14 + len(info) + 64
    head = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
    return head + info + _palette_bytes() + pixels


def ico_bytes(canvases):
    """An icon file holding one 16-colour image per canvas; magenta is transparent."""
    images = []
    for c in canvases:
        xor = _rows_4bpp(c, transparent_as=0)
        mask = _mask_rows(c)
        info = struct.pack("<IiiHHIIiiII", 40, c.width, c.height * 2, 1, 4, 0,
                           len(xor) + len(mask), 0, 0, 16, 0)
        images.append(info + _palette_bytes() + xor + mask)
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for c, image in zip(canvases, images):
        out += struct.pack("<BBBBHHII", c.width % 256, c.height % 256, 16, 0, 1, 4, len(image),
                           offset)
        offset += len(image)
    return out + b"".join(images)


def png_bytes(canvas):
    raw = bytearray()
    for row in canvas.pixels:
        raw.append(0)
        for c in row:
            raw += bytes(PALETTE[c])

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    header = struct.pack(">IIBBBBB", canvas.width, canvas.height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))
