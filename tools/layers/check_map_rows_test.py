#!/usr/bin/python3
"""The map-row check on small files: rows of exactly the limit and long lines outside tables pass;
one row past the limit fails with its file and line, alone."""
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
LIMIT = 320


def run(text):
    with tempfile.TemporaryDirectory() as root:
        path = os.path.join(root, 'README.md')
        with open(path, 'w', encoding='utf-8') as out:
            out.write(text)
        done = subprocess.run([sys.executable, os.path.join(HERE, 'check_map_rows.py'), path],
                              capture_output=True, text=True, check=False)
        return done.returncode, done.stdout


def row(length):
    return '| `a/` | ' + 'x' * (length - len('| `a/` | ') - 2) + ' |'


def main():
    failures = []
    clean = '# map\n\n| folder | what |\n|---|---|\n' + row(LIMIT) + '\n\n' + 'prose ' * 100 + '\n'
    code, out = run(clean)
    if code != 0:
        failures.append(f'clean map failed: {out}')
    code, out = run(clean + row(LIMIT + 1) + '\n')
    if code != 1 or len(out.splitlines()) != 1 or 'README.md:8: a table row of 321 characters' not in out:
        failures.append(f'long row not found alone: {code} {out}')
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
