#!/usr/bin/python3
"""An independent reader of stored shared-object files of script objects, for the tests: the
data section's first word is its encoding, 3 for AMF3 entries and 0 for AMF0 entries.

  sol_amf3.py FILE    prints the file as JSON: format version, name, encoding word, properties
                      ([name, value, state] by name; undefined as "<undefined>")
"""
import json
import math
import struct
import sys


class Amf3:
    def __init__(self, data, at, end):
        self.data, self.at, self.end = data, at, end
        self.strings, self.objects, self.traits = [], [], []

    def byte(self):
        if self.at >= self.end:
            raise ValueError("past the section")
        value = self.data[self.at]
        self.at += 1
        return value

    def u29(self):
        value = 0
        for i in range(4):
            b = self.byte()
            if i == 3:
                return (value << 8) | b
            value = (value << 7) | (b & 0x7F)
            if not b & 0x80:
                return value
        return value

    def string(self):
        header = self.u29()
        if not header & 1:
            return self.strings[header >> 1]
        n = header >> 1
        text = self.data[self.at:self.at + n].decode("utf-8")
        self.at += n
        if n:
            self.strings.append(text)
        return text

    def value(self):
        marker = self.byte()
        if marker == 0:
            return "<undefined>"
        if marker == 1:
            return None
        if marker in (2, 3):
            return marker == 3
        if marker == 4:
            v = self.u29()
            return v - (1 << 29) if v & (1 << 28) else v
        if marker == 5:
            (v,) = struct.unpack(">d", self.data[self.at:self.at + 8])
            self.at += 8
            return v if not (isinstance(v, float) and math.isnan(v)) else "<NaN>"
        if marker == 6:
            return self.string()
        if marker == 8:
            header = self.u29()
            if not header & 1:
                return self.objects[header >> 1]
            (v,) = struct.unpack(">d", self.data[self.at:self.at + 8])
            self.at += 8
            result = {"<date>": v}
            self.objects.append(result)
            return result
        if marker == 9:
            header = self.u29()
            if not header & 1:
                return self.objects[header >> 1]
            result = {"<dense>": []}
            self.objects.append(result)
            while True:
                key = self.string()
                if key == "":
                    break
                result[key] = self.value()
            for _ in range(header >> 1):
                result["<dense>"].append(self.value())
            if len(result) == 1:
                return result["<dense>"]
            return result
        if marker == 10:
            header = self.u29()
            if not header & 1:
                return self.objects[header >> 1]
            if header & 2:
                dynamic = bool(header & 8)
                count = header >> 4
                name = self.string()
                sealed = [self.string() for _ in range(count)]
                self.traits.append((name, dynamic, sealed))
            else:
                name, dynamic, sealed = self.traits[header >> 2]
            result = {}
            self.objects.append(result)
            for key in sealed:
                result[key] = self.value()
            if dynamic:
                while True:
                    key = self.string()
                    if key == "":
                        break
                    result[key] = self.value()
            return result
        raise ValueError("marker %d" % marker)


def amf0(data, at, refs):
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
    if marker == 6:
        return "<undefined>", at
    if marker == 7:
        (index,) = struct.unpack(">H", data[at:at + 2])
        return {"<ref>": index}, at + 2
    if marker == 11:
        (ms,) = struct.unpack(">d", data[at:at + 8])
        return {"<date>": ms}, at + 10
    if marker == 13:
        return "<unsupported>", at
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
            obj[key], at = amf0(data, at, refs)
    if marker == 10:
        (count,) = struct.unpack(">I", data[at:at + 4])
        at += 4
        items = []
        refs.append(items)
        for _ in range(count):
            value, at = amf0(data, at, refs)
            items.append(value)
        return items, at
    raise ValueError("marker %d" % marker)


def main(path):
    data = open(path, "rb").read()
    (word, length) = struct.unpack(">HI", data[0:6])
    assert word == 0x00BF, "main record header"
    end = 6 + length
    assert data[6:10] == b"TCSO"
    (version,) = struct.unpack(">H", data[10:12])
    at = 12 + (4 if version >= 4 else 0)
    (n,) = struct.unpack(">H", data[at:at + 2])
    name = data[at + 2:at + 2 + n].decode("utf-8")
    at += 2 + n
    (encoding,) = struct.unpack(">I", data[at:at + 4])
    props = []
    if encoding == 3:
        reader = Amf3(data, at + 4, end)
        while reader.at < end:
            key = reader.string()
            value = reader.value()
            props.append([key, value, reader.byte()])
    else:
        assert encoding == 0, "an AMF0 or AMF3 section"
        at += 4
        refs = [None]
        while at < end:
            (n,) = struct.unpack(">H", data[at:at + 2])
            key = data[at + 2:at + 2 + n].decode("utf-8")
            value, at = amf0(data, at + 2 + n, refs)
            props.append([key, value, data[at]])
            at += 1
    print(json.dumps({"size": len(data), "version": version, "name": name, "encoding": encoding,
                      "properties": sorted(props, key=lambda p: p[0])}, sort_keys=True))


if __name__ == "__main__":
    main(sys.argv[1])
