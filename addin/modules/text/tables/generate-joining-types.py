"""Writes the joining-type range table (Unicode 7.0) to standard output.

Usage: python3 generate-joining-types.py /usr/share/unicode > ../SkelvJoiningTypes.inc

The folder holds a later Unicode Character Database (ArabicShaping.txt, DerivedAge.txt,
UnicodeData.txt); only code points assigned in version 7.0 or earlier are taken, so the table
answers as the 7.0 data does. Code points that ArabicShaping does not list are transparent when
their general category is Mn, Me or Cf, else non-joining.
"""
import os
import sys

import ucd

folder = sys.argv[1]
VALUES = {'U': 0, 'C': 1, 'T': 2, 'D': 3, 'L': 4, 'R': 5}


old = set()
for first, last, fields in ucd.ranges(folder, 'DerivedAge.txt'):
    major, minor = (int(x) for x in fields[1].split('.'))
    if (major, minor) <= (7, 0):
        old.update(range(first, last + 1))

value = [0] * 0x110000
pending = None
for line in open(os.path.join(folder, 'UnicodeData.txt'), encoding='utf-8'):
    fields = line.split(';')
    cp, name, category = int(fields[0], 16), fields[1], fields[2]
    if name.endswith(', First>'):
        pending = cp
        continue
    first = pending if name.endswith(', Last>') else cp
    pending = None
    if category in ('Mn', 'Me', 'Cf'):
        for c in range(first, cp + 1):
            value[c] = VALUES['T']
for first, last, fields in ucd.ranges(folder, 'ArabicShaping.txt'):
    for c in range(first, last + 1):
        value[c] = VALUES[fields[2]]
for c in range(0x110000):
    if c not in old:
        value[c] = 0

ucd.print_range_table('generate-joining-types.py', 'kSkelvJoiningTypes', value)
