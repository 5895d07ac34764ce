#!/usr/bin/env python3
# Writes the decode fuzzer's seeds of packed PVRTC, ETC1 and ETC2 levels into decode-corpus/: one
# 16 x 16 level each, its LZMA fields packed by xz and its colour images coded by JxrEncApp.
# Run from this folder: python3 packed_seeds.py
import os
import subprocess
import tempfile


def lzma(data, tmp):
    path = os.path.join(tmp, "field")
    with open(path, "wb") as f:
        f.write(bytes(data))
    subprocess.run(["xz", "--format=raw", "--lzma1=lc=3,lp=0,pb=2,dict=64KiB", "--suffix=.xz", "-k", "-f", path],
                   check=True)
    with open(path + ".xz", "rb") as f:
        return b"\x5d\x00\x00\x01\x00" + f.read()


def jxr(width, height, channels, samples, fmt, tmp):
    path = os.path.join(tmp, "in.ppm" if channels == 3 else "in.pgm")
    with open(path, "wb") as f:
        f.write(b"%s\n%d %d\n255\n" % (b"P6" if channels == 3 else b"P5", width, height))
        f.write(bytes(samples))
    out = os.path.join(tmp, "out.jxr")
    subprocess.run(["JxrEncApp", "-i", path, "-o", out, "-c", str(fmt), "-q", "1"], check=True,
                   stdout=subprocess.DEVNULL)
    with open(out, "rb") as f:
        return f.read()


def container(fmt, version, chunks):
    body = bytes([fmt, 4, 4, 1])
    for c in chunks:
        body += len(c).to_bytes(4, "big") + c
    return b"QRX\0\0\0\xff" + bytes([version]) + len(body).to_bytes(4, "big") + body


def pattern(n, seed):
    return [(i * 37 + seed * 101 + (i >> 3) * 11) & 0xFF for i in range(n)]


with tempfile.TemporaryDirectory() as tmp:
    blocks, pvrtc = 16, 16  # 4 x 4 blocks of DXT, ETC; PVRTC: 4 x 4 as well at 16 x 16
    colours = jxr(4, 8, 3, pattern(4 * 8 * 3, 1), 29, tmp)
    etc1 = [lzma(pattern(blocks, 2), tmp), lzma(pattern(blocks * 4, 3), tmp), colours]
    pv = [lzma(pattern(pvrtc, 4), tmp), lzma(pattern(pvrtc * 4, 5), tmp), colours]
    seeds = {
        "packed-pvrtc-target1": (1, container(2, 1, [b""] * 2 + pv + [b""] * 3)),
        "packed-etc1-target2": (2, container(2, 1, [b""] * 5 + etc1)),
        "packed-etc2-target3": (3, container(12, 3, [b""] * 8 + [
            lzma(pattern(blocks, 6), tmp), lzma(pattern(blocks // 4, 7), tmp), lzma(pattern(blocks * 4, 8), tmp),
            jxr(4, 8, 3, pattern(4 * 8 * 3, 9), 0, tmp)])),
    }
    for name, (target, data) in seeds.items():
        with open(os.path.join("decode-corpus", name), "wb") as f:
            f.write(bytes([target]) + data)
