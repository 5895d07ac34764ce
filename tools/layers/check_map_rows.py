#!/usr/bin/python3
"""Fails when a row of a map's tables (the top README's and the add-in's folder maps) is longer
than a map row may be: a row names a folder and says what it is for; its README says the rest.

usage: check_map_rows.py <markdown file> ...
"""
import sys

MAX_ROW = 320


def long_rows(path):
    problems = []
    with open(path, encoding='utf-8') as text:
        for number, line in enumerate(text, 1):
            row = line.rstrip('\n')
            if row.startswith('|') and len(row) > MAX_ROW:
                problems.append(f'{path}:{number}: a table row of {len(row)} characters (at most {MAX_ROW}); '
                                f'say the rest in the folder\'s README')
    return problems


def main(argv):
    if len(argv) < 2:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    problems = [problem for path in argv[1:] for problem in long_rows(path)]
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
