#!/usr/bin/python3
"""An independent reader and writer of stored shared-object files, for the tests.

  sol_tool.py read FILE        prints the file as JSON: version, reserved, name, lead, properties
  sol_tool.py write FILE VERSION NAME   writes a file with a fixed set of properties
"""
import json
import struct
import sys


def read_amf0(data, at, refs):
    marker = data[at]
    at += 1
    if marker == 0:
        return struct.unpack(">d", data[at:at + 8])[0], at + 8
    if marker == 1:
        return bool(data[at]), at + 1
    if marker == 2:
        (n,) = struct.unpack(">H", data[at:at + 2])
        return data[at + 2:at + 2 + n].decode("utf-8"), at + 2 + n
    if marker == 5:
        return None, at
    if marker == 7:
        (index,) = struct.unpack(">H", data[at:at + 2])
        if index == 0 or index >= len(refs):
            raise ValueError("reference %d" % index)
        return refs[index], at + 2
    if marker == 6:
        return "<undefined>", at
    if marker in (3, 8):
        if marker == 8:
            at += 4
        obj = {}
        refs.append(obj)
        while True:
            (n,) = struct.unpack(">H", data[at:at + 2])
            key = data[at + 2:at + 2 + n].decode("utf-8")
            at += 2 + n
            if n == 0 and data[at] == 9:
                return obj, at + 1
            obj[key], at = read_amf0(data, at, refs)
    if marker == 10:
        (count,) = struct.unpack(">I", data[at:at + 4])
        at += 4
        items = []
        refs.append(items)
        for _ in range(count):
            value, at = read_amf0(data, at, refs)
            items.append(value)
        return items, at
    raise ValueError("marker %d" % marker)


def read(path):
    data = open(path, "rb").read()
    (word,) = struct.unpack(">H", data[0:2])
    assert word >> 6 == 2 and word & 0x3F == 0x3F
    (length,) = struct.unpack(">I", data[2:6])
    end = 6 + length
    assert data[6:10] == b"TCSO"
    (version,) = struct.unpack(">H", data[10:12])
    at = 12
    reserved = 0
    if version >= 4:
        (reserved,) = struct.unpack(">I", data[at:at + 4])
        at += 4
    (n,) = struct.unpack(">H", data[at:at + 2])
    name = data[at + 2:at + 2 + n].decode("utf-8")
    at += 2 + n
    (lead,) = struct.unpack(">I", data[at:at + 4])
    at += 4
    refs = [None]
    props = []
    while at < end:
        (n,) = struct.unpack(">H", data[at:at + 2])
        key = data[at + 2:at + 2 + n].decode("utf-8")
        at += 2 + n
        value, at = read_amf0(data, at, refs)
        props.append([key, value, data[at]])
        at += 1
    identity = None
    if end < len(data):
        (word,) = struct.unpack(">H", data[end:end + 2])
        (n,) = struct.unpack(">H", data[end + 6:end + 8])
        identity = [word >> 6, data[end + 8:end + 8 + n].decode("utf-8")]
    print(json.dumps({"size": len(data), "length": length, "version": version, "reserved": reserved,
                      "name": name, "lead": lead, "properties": props, "identity": identity}))


def write(path, version, name):
    body = b"TCSO" + struct.pack(">H", version)
    if version >= 4:
        body += struct.pack(">I", 7)
    body += struct.pack(">H", len(name)) + name.encode() + struct.pack(">I", 0)
    body += struct.pack(">H", 5) + b"score" + b"\x00" + struct.pack(">d", 42.5) + b"\x00"
    body += struct.pack(">H", 4) + b"name" + b"\x02" + struct.pack(">H", 3) + b"Ada" + b"\x00"
    body += struct.pack(">H", 4) + b"pair" + b"\x03" + struct.pack(">H", 1) + b"a" + b"\x01\x01" + \
        b"\x00\x00\x09" + b"\x00"
    body += struct.pack(">H", 4) + b"same" + b"\x07" + struct.pack(">H", 1) + b"\x00"
    open(path, "wb").write(struct.pack(">HI", (2 << 6) | 0x3F, len(body)) + body)


if __name__ == "__main__":
    if sys.argv[1] == "read":
        read(sys.argv[2])
    else:
        write(sys.argv[2], int(sys.argv[3]), sys.argv[4])
