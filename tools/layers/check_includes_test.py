#!/usr/bin/python3
"""The include checker on a small tree: a clean tree passes, an upward include and a borrowed
test helper fail with the file and line that hold them."""
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def write(root, path, text):
    full = os.path.join(root, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, 'w', encoding='utf-8') as out:
        out.write(text)


def run(root, files):
    for path, text in files.items():
        write(root, path, text)
    manifest = os.path.join(root, 'layers.manifest')
    with open(manifest, 'w', encoding='utf-8') as out:
        out.write(f'prefix\tlow\tlow\t{root}/low\n')
        out.write(f'prefix\thigh\thigh\t{root}/high\n')
        out.write(f'folder\t{root}/low\tlow\n')
        out.write(f'folder\t{root}/low/tests\tlow\n')
        out.write(f'tests\t{root}/low/tests\n')
        out.write(f'folder\t{root}/high\thigh\tlow\n')
    done = subprocess.run([sys.executable, os.path.join(HERE, 'check_includes.py'), manifest, root],
                          capture_output=True, text=True, check=False)
    return done.returncode, done.stdout


def main():
    clean = {
        'low/low.h': '#pragma once\n#include <vector>\n#include "local.h"\n',
        'low/tests/helper.h': '#pragma once\n#include "low/low.h"\n',
        'high/high.h': '#pragma once\n#include "low/low.h"\n#include "json/json.h"\n',
    }
    failures = []
    with tempfile.TemporaryDirectory() as root:
        code, out = run(root, clean)
        if code != 0:
            failures.append(f'clean tree failed: {out}')
    with tempfile.TemporaryDirectory() as root:
        code, out = run(root, dict(clean, **{'low/low.cpp': '// x\n  #  include "high/high.h"\n'}))
        if code != 1 or 'low/low.cpp:2: includes "high/high.h" of target high' not in out:
            failures.append(f'upward include not found: {code} {out}')
    with tempfile.TemporaryDirectory() as root:
        code, out = run(root, dict(clean, **{'high/use.cpp': '#include "low/tests/helper.h"\n'}))
        if code != 1 or 'high/use.cpp:1:' not in out or 'tests' not in out:
            failures.append(f'borrowed test helper not found: {code} {out}')
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
