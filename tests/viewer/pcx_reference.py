"""PCX pictures for the decoder's tests, made and read back by Pillow.

    pcx_reference.py make OUT.pcx WIDTH HEIGHT PATTERN   a 256-colour picture, PATTERN one of
                                                        noise, bands, mixed
    pcx_reference.py decode IN.pcx OUT.raw              Pillow's decode: width and height (32-bit
                                                        little-endian), the colour indexes row by
                                                        row, then the 768-byte palette

decode exits with 3 when Pillow does not read the file as a 256-colour picture.
"""
import random
import struct
import sys

from PIL import Image


def make(path, width, height, pattern):
    rng = random.Random(width * 65536 + height)
    if pattern == "noise":
        data = bytes(rng.randrange(256) for _ in range(width * height))
    elif pattern == "bands":
        # Long runs, some longer than 63, and colours from C0h up that need a run of one.
        data = bytearray()
        for y in range(height):
            data += bytes(((x // 70) * 17 + y // 9 + 0xC0 * (x % 5 == 0)) & 255 for x in range(width))
        data = bytes(data)
    elif pattern == "mixed":
        # Smooth areas with noise spread through them, like a scanned picture.
        data = bytearray(width * height)
        for y in range(height):
            for x in range(width):
                value = (x // 6 + y // 4) & 255
                if rng.random() < 0.15:
                    value = rng.randrange(256)
                data[y * width + x] = value
        data = bytes(data)
    else:
        raise SystemExit(f"unknown pattern {pattern}")
    image = Image.frombytes("P", (width, height), data)
    image.putpalette([(c * 5 + k * 80) & 255 for c in range(256) for k in range(3)])
    image.save(path, format="PCX")


def has_palette(path):
    with open(path, "rb") as f:
        data = f.read()
    return len(data) >= 769 and data[-769] == 0x0C


def decode(path, out):
    try:
        image = Image.open(path)
        image.load()
    except Exception:  # noqa: BLE001 - any refusal counts alike
        sys.exit(3)
    if image.mode == "P":
        palette = bytes(image.getpalette()[:768])
    elif image.mode == "L" and has_palette(path):
        # Pillow reads a picture whose palette is the plain grey ramp as greys.
        palette = bytes(i for i in range(256) for _ in range(3))
    else:
        sys.exit(3)
    palette += bytes(768 - len(palette))
    with open(out, "wb") as f:
        f.write(struct.pack("<II", image.width, image.height))
        f.write(image.tobytes())
        f.write(palette)


def main():
    if len(sys.argv) == 6 and sys.argv[1] == "make":
        make(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), sys.argv[5])
    elif len(sys.argv) == 4 and sys.argv[1] == "decode":
        decode(sys.argv[2], sys.argv[3])
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    main()
