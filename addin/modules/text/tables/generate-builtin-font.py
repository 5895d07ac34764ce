#!/usr/bin/env python3
"""Writes SkelvBuiltinFont.inc: the built-in fallback font, an OpenType font of 724 bytes with CFF
outlines and one glyph (.notdef: a 500 x 700 box with four triangles pointing to its centre).
Run: python3 generate-builtin-font.py > ../SkelvBuiltinFont.inc"""
import struct


def u16(v): return struct.pack('>H', v & 0xFFFF)
def s16(v): return struct.pack('>h', v)
def u32(v): return struct.pack('>I', v & 0xFFFFFFFF)


def cff_number(v):  # a charstring or DICT integer
    if -107 <= v <= 107: return bytes([v + 139])
    if 108 <= v <= 1131: v -= 108; return bytes([247 + (v >> 8), v & 0xFF])
    if -1131 <= v <= -108: v = -v - 108; return bytes([251 + (v >> 8), v & 0xFF])
    return b'\x1c' + s16(v)


def dict_int5(v): return b'\x1d' + struct.pack('>i', v)


def index(items):
    if not items: return u16(0)
    offsets, total = [1], 1
    for it in items: total += len(it); offsets.append(total)
    return u16(len(items)) + b'\x01' + bytes(offsets) + b''.join(items)


def charstring():
    ops = []
    def n(*vals): ops.extend(cff_number(v) for v in vals)
    n(0, 0); ops.append(b'\x15')              # rmoveto
    n(500, 700, -500); ops.append(b'\x06')    # hlineto, alternating
    for move, lines in (((420, -50), ((-170, -255), (-170, 255))),
                        ((370, -555), ((-170, 255), (170, 255))),
                        ((-370, -555), ((170, 255), (170, -255))),
                        ((-370, 555), ((170, -255), (-170, -255)))):
        n(*move); ops.append(b'\x15')
        for d in lines: n(*d)
        ops.append(b'\x05')                   # rlineto
    ops.append(b'\x0e')                       # endchar
    return b''.join(ops)


def cff(notice):
    strings = [b'1.000', notice, b'NotDef', b'Normal']
    private = cff_number(500) + b'\x14' + cff_number(0) + b'\x15'  # defaultWidthX, nominalWidthX
    charstrings = index([charstring()])
    def top(charstrings_at, private_at):
        return (cff_number(391) + b'\x00' + cff_number(392) + b'\x01' + cff_number(393) + b'\x02' +
                cff_number(393) + b'\x03' + cff_number(394) + b'\x04' +
                cff_number(0) + cff_number(0) + cff_number(500) + cff_number(700) + b'\x05' +
                dict_int5(charstrings_at) + b'\x11' + cff_number(len(private)) + dict_int5(private_at) + b'\x12')
    head = b'\x01\x00\x04\x01'
    names = index([b'NotDef'])
    before = len(head) + len(names) + len(index([top(0, 0)])) + len(index(strings)) + len(index([]))
    data = (head + names + index([top(before, before + len(charstrings))]) + index(strings) + index([]) +
            charstrings + private)
    return data


def table_checksum(data):
    data += b'\0' * (-len(data) % 4)
    return sum(struct.unpack('>%dI' % (len(data) // 4), data)) & 0xFFFFFFFF


notice = b'Fallback'
while len(cff(notice)) < 217: notice += b'.'
assert len(cff(notice)) == 217, len(cff(notice))

tables = {
    b'CFF ': cff(notice),
    b'OS/2': (u16(3) + s16(500) + u16(400) + u16(5) + u16(8) +
              s16(650) + s16(600) + s16(0) + s16(75) + s16(650) + s16(600) + s16(0) + s16(350) +
              s16(50) + s16(237) + s16(0) + bytes([0, 0, 0, 5, 0, 0, 0, 0, 0, 0]) + b'\0' * 16 + b'QNTH' +
              u16(0x40) + u16(0xFFFF) + u16(0xFFFF) + s16(678) + s16(-322) + s16(200) + u16(1000) + u16(0) +
              u32(0) + u32(0) + s16(395) + s16(615) + u16(0) + u16(32) + u16(0)),
    b'VORG': u16(1) + u16(0) + s16(700) + u16(0),
    b'cmap': (u16(0) + u16(1) + u16(3) + u16(1) + u32(12) +
              u16(4) + u16(24) + u16(0) + u16(2) + u16(2) + u16(0) + u16(0) +
              u16(0xFFFF) + u16(0) + u16(0xFFFF) + s16(1) + u16(0)),
    b'head': (u32(0x00010000) + u32(0x00010041) + u32(0) + u32(0x5F0F3CF5) + u16(3) + u16(1000) +
              b'\0' * 16 + s16(0) + s16(0) + s16(500) + s16(700) + u16(0) + u16(3) + s16(2) + s16(0) + s16(0)),
    b'hhea': (u32(0x00010000) + s16(678) + s16(-322) + s16(200) + u16(500) + s16(0) + s16(0) + s16(500) +
              s16(1) + s16(0) + s16(0) + b'\0' * 8 + s16(0) + u16(1)),
    b'hmtx': u16(500) + s16(0),
    b'maxp': u32(0x00005000) + u16(1),
    b'post': u32(0x00030000) + u32(0) + s16(-75) + s16(50) + u32(0) + u32(0) * 4,
    b'vhea': (u32(0x00011000) + s16(500) + s16(-500) + s16(1000) + u16(700) + s16(0) + s16(0) + s16(700) +
              s16(1) + s16(0) + s16(0) + b'\0' * 8 + s16(0) + u16(1)),
    b'vmtx': u16(700) + s16(0),
}
sizes = {b'CFF ': 217, b'OS/2': 96, b'VORG': 8, b'cmap': 36, b'head': 54, b'hhea': 36, b'hmtx': 4, b'maxp': 6,
         b'post': 32, b'vhea': 36, b'vmtx': 4}
for tag, data in tables.items(): assert len(data) == sizes[tag], (tag, len(data))

tags = sorted(tables)
font = b'OTTO' + u16(len(tags)) + u16(128) + u16(3) + u16(len(tags) * 16 - 128)
offset = 12 + 16 * len(tags)
body = b''
for tag in tags:
    data = tables[tag]
    font += tag + u32(table_checksum(data)) + u32(offset) + u32(len(data))
    padded = data + b'\0' * (-len(data) % 4)
    body += padded
    offset += len(padded)
font += body
assert len(font) == 724, len(font)

print('// Generated by tables/generate-builtin-font.py; do not edit. The built-in fallback font.')
print('// clang-format off')
print('constexpr uint8_t kSkelvBuiltinFont[%d] = {' % len(font))
for i in range(0, len(font), 16):
    print('    ' + ', '.join('0x%02X' % b for b in font[i:i + 16]) + ',')
print('};')
print('// clang-format on')
