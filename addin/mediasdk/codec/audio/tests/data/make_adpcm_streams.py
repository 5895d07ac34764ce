#!/usr/bin/python3
"""Writes ADPCM tag streams with random codes of 2, 3 and 5 bits (ffmpeg's encoder makes only
4-bit codes) and decodes every stream with ffmpeg into the .s16 reference beside it."""
import random
import struct
import subprocess
import sys


class Bits:
    def __init__(self):
        self.value, self.count, self.out = 0, 0, bytearray()

    def put(self, n, v):
        for i in range(n - 1, -1, -1):
            self.value = (self.value << 1) | ((v >> i) & 1)
            self.count += 1
            if self.count == 8:
                self.out.append(self.value)
                self.value, self.count = 0, 0

    def bytes(self):
        if self.count:
            self.out.append(self.value << (8 - self.count))
        return bytes(self.out)


def payload(rng, bits, channels, samples):
    w = Bits()
    w.put(2, bits - 2)
    for s in range(samples):
        for _ in range(channels):
            if s % 4096 == 0:
                w.put(16, rng.randrange(65536))
                w.put(6, rng.randrange(89))
            else:
                w.put(bits, rng.randrange(1 << bits))
    return w.bytes()


def tag(data, channels, time):
    body = bytes([(1 << 4) | (2 << 2) | (1 << 1) | (channels - 1)]) + data
    head = struct.pack(">BI", 8, len(body))[0:1] + struct.pack(">I", len(body))[1:]
    head += struct.pack(">I", time)[1:] + bytes([0]) + bytes(3)
    return head + body + struct.pack(">I", 11 + len(body))


def main():
    rng = random.Random(7)
    for bits, channels in ((2, 1), (3, 2), (5, 2)):
        name = "adpcm%d_%s" % (bits, "stereo" if channels == 2 else "mono")
        flv = b"FLV\x01\x04\x00\x00\x00\x09" + bytes(4)
        flv += tag(payload(rng, bits, channels, 4200), channels, 0)
        flv += tag(payload(rng, bits, channels, 300), channels, 190)
        with open(name + ".flv", "wb") as f:
            f.write(flv)
    for name in ("adpcm2_mono", "adpcm3_stereo", "adpcm5_stereo", "adpcm4_stereo"):
        subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-i", name + ".flv",
                        "-f", "s16le", "-c:a", "pcm_s16le", name + ".s16"], check=True)


if __name__ == "__main__":
    sys.exit(main())
