#!/usr/bin/env python3
# Writes the seeds of legacylcmessage_fuzzer into corpus_lcmessage: local-connection messages of each
# header version to the fuzzer's listener ("localhost:chat", method "say"), with AMF0 arguments
# last first. Run: python3 make-lcmessage-seeds.py
import os
import struct

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus_lcmessage")


def s(text):
    data = text.encode()
    return b"\x02" + struct.pack(">H", len(data)) + data


def n(value):
    return b"\x00" + struct.pack(">d", value)


def b(value):
    return b"\x01" + (b"\x01" if value else b"\x00")


def obj(members):
    out = b"\x03"
    for name, value in members:
        key = name.encode()
        out += struct.pack(">H", len(key)) + key + value
    return out + b"\x00\x00\x09"


def ecma(items):
    out = b"\x08" + struct.pack(">I", len(items))
    for index, value in enumerate(items):
        key = str(index).encode()
        out += struct.pack(">H", len(key)) + key + value
    return out + b"\x00\x00\x09"


def date(ms, zone):
    return b"\x0b" + struct.pack(">d", ms) + struct.pack(">h", zone)


ARGS = [obj([("x", n(3)), ("inner", obj([("y", s("deep"))]))]), ecma([n(1), s("two"), b"\x05"]), s("first")]
LOCAL_HEAD = s("localhost:chat") + s("localhost")
SEEDS = {
    "v6.bin": LOCAL_HEAD + s("say") + b"".join(ARGS),
    "v7.bin": LOCAL_HEAD + b(True) + b(False) + s("say") + b"".join(ARGS),
    "v8.bin": LOCAL_HEAD + b(True) + b(False) + n(1) + n(8) + s("/home/u/m.dwz") + s("say") + b"".join(ARGS),
    "v9.bin": LOCAL_HEAD + b(True) + b(False) + n(1) + n(10) + s("/home/u/m.dwz") + n(0) + s("say") + b"".join(ARGS),
    "reference.bin": LOCAL_HEAD + s("say") + b"\x07\x00\x00" + obj([("self", b"\x07\x00\x00")]),
    # Dates, valid and far out of range, alone and inside an object.
    "dates.bin": LOCAL_HEAD + s("say") + date(1.5e12, 60) + obj([("when", date(1e300, 0))]) + date(float("nan"), -1),
}
for name, data in SEEDS.items():
    with open(os.path.join(HERE, name), "wb") as out:
        out.write(data)
