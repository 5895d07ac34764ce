#!/usr/bin/python3
"""Configures a small tree on the real layer table: the add-in's core configures alone, and
fails the configuration when it links or includes the application's base."""
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
CMAKE_DIR = os.path.join(HERE, '..', '..', 'cmake')

# (what, cache arguments, file to add, text the configuration must print; None: it succeeds)
CASES = [
    ('add-in core alone', [], None, None),
    ('add-in links the application', ['-DADDIN_LINKS=app_base'], None,
     'library addincore (addin:core) links app_base (app:base), which its layer does not stand on '
     'and its stack does not use'),
    ('add-in includes the application', [], ('addin/core/Uses.h', '#include "app_base/Base.h"\n'),
     'addin/core/Uses.h:1: includes "app_base/Base.h" of target app_base'),
    ('add-in includes its own header by folder path', [],
     ('addin/core/Uses.h', '#include "core/HashTable.h"\n'), None),
]


def main(argv):
    cmake = argv[1] if len(argv) > 1 else 'cmake'
    failures = []
    for what, args, extra, expected in CASES:
        with tempfile.TemporaryDirectory() as work:
            tree = os.path.join(work, 'tree')
            shutil.copytree(os.path.join(HERE, 'data', 'stacks'), tree)
            if extra:
                with open(os.path.join(tree, extra[0]), 'w', encoding='utf-8') as out:
                    out.write(extra[1])
            done = subprocess.run([cmake, '-S', tree, '-B', os.path.join(work, 'build'), '-G', 'Ninja',
                                   f'-DQUENTH_CMAKE_DIR={os.path.realpath(CMAKE_DIR)}', *args],
                                  capture_output=True, text=True, check=False)
            output = ' '.join((done.stdout + done.stderr).split())
            if expected is None and done.returncode != 0:
                failures.append(f'{what}: configuration failed:\n{done.stdout}{done.stderr}')
            elif expected is not None and (done.returncode == 0 or expected not in output):
                failures.append(f'{what}: expected a failure naming "{expected}", got {done.returncode}:\n'
                                f'{done.stdout}{done.stderr}')
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
