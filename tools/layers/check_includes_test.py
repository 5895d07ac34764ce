#!/usr/bin/python3
"""The include checker on a small tree: a clean tree passes; an upward include, a borrowed test
helper, a header reached through a shorter prefix than its own, a climbing relative include and a
library reaching into the product above it fail with the file and line that hold them."""
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))

# low <- high; "outer" and "outer/inner" are two targets, one folder inside the other, as
# "platform" and "platform/osx" are; only "deep" links the inner one. "prod" is a product on top of
# them all; the tests of "deep" link it, yet may not include it. "pk" is one target of packages a
# below b below c, with the upward include from a to c allowed; the tests of a use b; its own
# files (".") stand below them all when its listing names them.
MANIFEST = '''prefix\tlow\tlow\t{root}/low
prefix\thigh\thigh\t{root}/high
prefix\touter\touter\t{root}/outer
prefix\touter/inner\tinner\t{root}/outer/inner
prefix\tprod\tprod\t{root}/prod
product\t{root}/prod
folder\t{root}/prod\tprod\thigh\tlow
folder\t{root}/low\tlow
folder\t{root}/low/tests\tlow
tests\t{root}/low/tests
folder\t{root}/high\thigh\tlow\touter
folder\t{root}/outer\touter
folder\t{root}/outer/inner\touter/inner\touter
folder\t{root}/deep\touter/inner\touter
folder\t{root}/deep/tests\touter/inner\touter\tprod
prefix\tpk\tpk\t{root}/pk
folder\t{root}/pk\tpk
packages\t{root}/pk\t{root}/pk/packages.txt
'''

CLEAN = {
    'low/low.h': '#pragma once\n#include <vector>\n#include "local.h"\n',
    'low/tests/helper.h': '#pragma once\n#include "low/low.h"\n',
    'high/high.h': '#pragma once\n#include "low/low.h"\n#include "json/json.h"\n#include "outer/o.h"\n',
    'outer/o.h': '#pragma once\n',
    'outer/inner/i.h': '#pragma once\n#include "outer/o.h"\n',
    'deep/d.cpp': '#include "outer/inner/i.h"\n#include "sub/beside.h"\n',
    'prod/p.h': '#pragma once\n#include "high/high.h"\n',
    'prod/tests/t.cpp': '#include "prod/p.h"\n',
    'pk/packages.txt': '# bottom up\norder a b c\nup a c\n',
    'pk/a/a.h': '#pragma once\n#include "pk/c/c.h"\n',
    'pk/b/b.h': '#pragma once\n#include "pk/a/a.h"\n#include "pk/b/other.h"\n',
    'pk/c/c.h': '#pragma once\n#include "pk/b/b.h"\n',
    'pk/a/tests/t.cpp': '#include "pk/b/b.h"\n',
    'pk/a/sub/fuzz/f.cpp': '#include "pk/b/b.h"\n',
    'pk/r.h': '#pragma once\n',
}

# (what, extra files, text the report must hold)
FAULTS = [
    ('upward include', {'low/low.cpp': '// x\n  #  include "high/high.h"\n'},
     'low/low.cpp:2: includes "high/high.h" of target high'),
    ('borrowed test helper', {'high/use.cpp': '#include "low/tests/helper.h"\n'},
     'high/use.cpp:1: includes "low/tests/helper.h" from another folder\'s tests'),
    ('inner header through the outer prefix', {'high/use.cpp': '#include "outer/inner/i.h"\n'},
     'high/use.cpp:1: includes "outer/inner/i.h" of target inner'),
    ('relative include leaving its folder', {'deep/up.cpp': '#include "../low/low.h"\n'},
     'deep/up.cpp:1: includes "../low/low.h", which leaves its folder'),
    ('relative include climbing inside a path', {'high/up.h': '#include "sub/../../low/low.h"\n'},
     'high/up.h:1: includes "sub/../../low/low.h", which leaves its folder'),
    ('library test reaching into the product', {'deep/tests/t.cpp': '#include "prod/p.h"\n'},
     'deep/tests/t.cpp:1: includes "prod/p.h" of the product in prod'),
    ('package including one above it', {'pk/a/up.cpp': '#include "pk/b/b.h"\n'},
     'pk/a/up.cpp:1: includes "pk/b/b.h": package a stands below package b'),
    ('package source in a folder of its own including one above it', {'pk/a/sub/up.cpp': '#include "pk/b/b.h"\n'},
     'pk/a/sub/up.cpp:1: includes "pk/b/b.h": package a stands below package b'),
    ('root file including a package above it', {'pk/packages.txt': '# bottom up\norder . a b c\nup a c\n',
                                                 'pk/r.h': '#pragma once\n#include "pk/b/b.h"\n'},
     'pk/r.h:2: includes "pk/b/b.h": package . stands below package b'),
    ('upward arrow that no include takes', {'pk/packages.txt': '# bottom up\norder a b c\nup a c\nup a b\n'},
     'pk/packages.txt: "up a b" is taken by no include; remove the line'),
]


def run(root, files):
    for path, text in files.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, 'w', encoding='utf-8') as out:
            out.write(text)
    manifest = os.path.join(root, 'layers.manifest')
    with open(manifest, 'w', encoding='utf-8') as out:
        out.write(MANIFEST.format(root=root))
    done = subprocess.run([sys.executable, os.path.join(HERE, 'check_includes.py'), manifest, root],
                          capture_output=True, text=True, check=False)
    return done.returncode, done.stdout


def main():
    failures = []
    with tempfile.TemporaryDirectory() as root:
        code, out = run(root, CLEAN)
        if code != 0:
            failures.append(f'clean tree failed: {out}')
    for what, extra, expected in FAULTS:
        with tempfile.TemporaryDirectory() as root:
            code, out = run(root, dict(CLEAN, **extra))
            if code != 1 or expected not in out or len(out.splitlines()) != 1:
                failures.append(f'{what} not found alone: {code} {out}')
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
