"""Writes the East Asian width range table (Unicode 7.0) to standard output.

Usage: python3 generate-east-asian-width.py /usr/share/unicode > ../SkelvEastAsianWidth.inc

The folder holds a later Unicode Character Database (EastAsianWidth.txt, DerivedAge.txt); only code
points assigned in version 7.0 or earlier keep their listed value. Other code points are wide in
the ideograph blocks and planes that the data file calls wide by default, neutral elsewhere.
Values: 0 A, 1 F, 2 H, 3 Na, 4 N, 5 W.
"""
import sys

import ucd

folder = sys.argv[1]
VALUES = {'A': 0, 'F': 1, 'H': 2, 'Na': 3, 'N': 4, 'W': 5}
WIDE_BY_DEFAULT = [(0x3400, 0x4DBF), (0x4E00, 0x9FFF), (0xF900, 0xFAFF), (0x20000, 0x2FFFD), (0x30000, 0x3FFFD)]


old = bytearray(0x110000)
for first, last, fields in ucd.ranges(folder, 'DerivedAge.txt'):
    major, minor = (int(x) for x in fields[1].split('.'))
    if (major, minor) <= (7, 0):
        old[first:last + 1] = b'\1' * (last + 1 - first)

value = bytearray([VALUES['N']]) * 0x110000
for first, last in WIDE_BY_DEFAULT:
    value[first:last + 1] = bytes([VALUES['W']]) * (last + 1 - first)
for first, last, fields in ucd.ranges(folder, 'EastAsianWidth.txt'):
    for c in range(first, last + 1):
        if old[c]:
            value[c] = VALUES[fields[1]]

ucd.print_range_table('generate-east-asian-width.py', 'kSkelvEastAsianWidths', value)
