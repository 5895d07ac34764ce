"""Writes the cluster-break range table (Unicode 7.0) to standard output.

Usage: python3 generate-cluster-breaks.py /usr/share/unicode > ../SkelvClusterBreaks.inc

From a later Unicode Character Database (auxiliary/GraphemeBreakProperty.txt,
IndicSyllabicCategory.txt, DerivedAge.txt), keeping only code points assigned in 7.0 or earlier.
Values: 0 other, 1 CR, 2 LF, 3 control, 4 extend (the zero-width joiner included), 5-7 Hangul L,
V, T, 8 Hangul syllable, 10 prepended, 11 spacing mark, 12 regional indicator, 13 U+1B44 alone,
14 Indic virama, 15 Indic consonant.
"""
import sys

import ucd

folder = sys.argv[1]
VALUES = {'CR': 1, 'LF': 2, 'Control': 3, 'Extend': 4, 'ZWJ': 4, 'L': 5, 'V': 6, 'T': 7, 'LV': 8, 'LVT': 8,
          'Prepend': 10, 'SpacingMark': 11, 'Regional_Indicator': 12}


old = set()
for first, last, fields in ucd.ranges(folder, 'DerivedAge.txt'):
    major, minor = (int(x) for x in fields[1].split('.'))
    if (major, minor) <= (7, 0):
        old.update(range(first, last + 1))

value = [0] * 0x110000
for first, last, fields in ucd.ranges(folder, 'auxiliary/GraphemeBreakProperty.txt'):
    for c in range(first, last + 1):
        value[c] = VALUES[fields[1]]
for first, last, fields in ucd.ranges(folder, 'IndicSyllabicCategory.txt'):
    for c in range(first, last + 1):
        if fields[1] == 'Virama':
            value[c] = 14
        elif fields[1] == 'Consonant':
            value[c] = 15
value[0x1B44] = 13
for c in range(0x110000):
    if c not in old and value[c] not in (1, 2, 3):
        value[c] = 0

ucd.print_range_table('generate-cluster-breaks.py', 'kSkelvClusterBreaks', value)
