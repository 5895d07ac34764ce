#!/usr/bin/python3
"""Fails when a source includes a header of a target that its own target does not link.

The manifest, written by CMake at configure time, has one line per record, fields split by tabs:
  prefix  <prefix>  <target> <dir>               a header prefix of ours, its target and its folder
  folder  <dir>     <prefix> <prefix> ...         files under <dir> may include these prefixes;
                                                 "<prefix>/testing" allows that library's doubles
  tests   <dir>                                   a tests folder: only files under it include it
  product <dir>                                   a product's folder: it stands on everything, so only
                                                 files under it include its headers
  packages <dir> <file>                           the package folders of one library, bottom up: a file
                                                 of <dir>/<package>/ includes the headers of packages
                                                 below its own only, or those the file lists as "up";
                                                 a package's tests, fuzz targets, benchmarks and
                                                 doubles are not held to the order; "." names the
                                                 files directly in <dir>
A file belongs to the deepest folder record that holds it. A prefix may have several path
components ("vm/memory"); an include belongs to the longest prefix that starts it. Includes that
start with none of our prefixes (system headers, files beside the source) are not checked, but no
include may climb out of a folder ("../x/y.h").
"""
import os
import re
import sys

from commandline import answer

INCLUDE = re.compile(r'^\s*#\s*include\s*["<]([^">]+)[">]')
SOURCE_SUFFIXES = ('.h', '.hh', '.hpp', '.c', '.cc', '.cpp', '.inc')


def read_manifest(path):
    prefixes, folders, tests, products, packages = {}, {}, [], [], {}
    with open(path, encoding='utf-8') as manifest:
        for number, line in enumerate(manifest, 1):
            fields = line.rstrip('\n').split('\t')
            if fields == ['']:
                continue
            kind = fields[0]
            if kind == 'prefix' and len(fields) == 4:
                prefixes[fields[1]] = (fields[2], fields[3])
            elif kind == 'folder' and len(fields) >= 2:
                folder = os.path.realpath(fields[1])
                folders.setdefault(folder, set()).update(f for f in fields[2:] if f)
            elif kind == 'tests' and len(fields) == 2:
                tests.append(os.path.realpath(fields[1]))
            elif kind == 'product' and len(fields) == 2:
                products.append(os.path.realpath(fields[1]))
            elif kind == 'packages' and len(fields) == 3:
                packages[os.path.realpath(fields[1])] = read_packages(fields[2])
            else:
                raise SystemExit(f'{path}:{number}: unreadable manifest line')
    return prefixes, folders, tests, products, packages


def read_packages(path):
    """The order of a library's packages and the upward arrows it still allows."""
    order, up = [], set()
    with open(path, encoding='utf-8') as listing:
        for number, line in enumerate(listing, 1):
            words = line.split('#', 1)[0].split()
            if not words:
                continue
            if words[0] == 'order' and len(words) > 1 and not order:
                order = words[1:]
            elif words[0] == 'up' and len(words) == 3 and words[1] in order and words[2] in order:
                up.add((words[1], words[2]))
            else:
                raise SystemExit(f'{path}:{number}: unreadable package line')
    return {name: rank for rank, name in enumerate(order)}, up, path


# A package's tests, fuzz targets, benchmarks and doubles may use the packages above it.
TEST_FOLDERS = {'tests', 'fuzz', 'bench', 'testing'}


# The files directly in a library's folder, named in its listing like a package.
ROOT_PACKAGE = '.'


def package_of(path, root):
    """The package folder below root that holds path, ROOT_PACKAGE for root's own files, or None."""
    if not path.startswith(root + os.sep):
        return None
    first = path[len(root) + 1:].split(os.sep, 1)
    return first[0] if len(first) == 2 else ROOT_PACKAGE


def source_package_of(path, root):
    """The package whose order holds the includes of path: None for its tests and their kin."""
    package = package_of(path, root)
    if package is None or TEST_FOLDERS.intersection(path[len(root) + 1:].split(os.sep)[1:-1]):
        return None
    return package


def owner_of(path, folders):
    best = None
    for folder in folders:
        if (path == folder or path.startswith(folder + os.sep)) and (best is None or len(folder) > len(best)):
            best = folder
    return best


def prefix_of(include, prefixes):
    """The longest of our prefixes that the include starts with, or None."""
    parts = include.split('/')
    for length in range(len(parts) - 1, 0, -1):
        prefix = '/'.join(parts[:length])
        if prefix in prefixes:
            return prefix
    return None


def check(manifest_path, source_root):
    prefixes, folders, tests, products, packages = read_manifest(manifest_path)
    problems = []
    used_up = {root: set() for root in packages}
    for folder in sorted(folders):
        for directory, subdirs, files in os.walk(folder):
            subdirs[:] = sorted(d for d in subdirs if not d.startswith('.') and d != 'build')
            for name in sorted(files):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.realpath(os.path.join(directory, name))
                owner = owner_of(path, folders)
                if owner != folder:
                    continue  # a deeper folder record holds it
                allowed = folders[folder]
                with open(path, encoding='utf-8', errors='replace') as source:
                    for number, line in enumerate(source, 1):
                        match = INCLUDE.match(line)
                        if not match:
                            continue
                        include = match.group(1)
                        where = os.path.relpath(path, source_root)
                        if '..' in include.split('/'):
                            problems.append(f'{where}:{number}: includes "{include}", which leaves its folder; '
                                            f'include another folder\'s header through its target\'s prefix')
                            continue
                        prefix = prefix_of(include, prefixes)
                        if prefix is None:
                            continue
                        target, prefix_dir = prefixes[prefix]
                        if prefix not in allowed:
                            problems.append(f'{where}:{number}: includes "{include}" of target '
                                            f'{target}, which this folder\'s targets do not link')
                            continue
                        doubles = prefix + '/testing'
                        if include.startswith(doubles + '/') and doubles not in allowed:
                            problems.append(f'{where}:{number}: includes "{include}", test doubles of '
                                            f'{target}, without linking {target}_testing')
                            continue
                        header = os.path.realpath(os.path.join(prefix_dir, include[len(prefix) + 1:]))
                        for test_dir in tests:
                            if header.startswith(test_dir + os.sep) and not path.startswith(test_dir + os.sep):
                                problems.append(f'{where}:{number}: includes "{include}" from another folder\'s '
                                                f'tests; offer it through a _testing target')
                        for product in products:
                            if header.startswith(product + os.sep) and not path.startswith(product + os.sep):
                                problems.append(f'{where}:{number}: includes "{include}" of the product in '
                                                f'{os.path.relpath(product, source_root)}, which stands above '
                                                f'every library; move what it needs below it')
                        for root, (rank, up, _) in packages.items():
                            mine, theirs = source_package_of(path, root), package_of(header, root)
                            if mine in rank and theirs in rank and rank[theirs] > rank[mine]:
                                if (mine, theirs) in up:
                                    used_up[root].add((mine, theirs))
                                else:
                                    problems.append(f'{where}:{number}: includes "{include}": package {mine} '
                                                    f'stands below package {theirs}')
    # An upward arrow no include takes any more is gone for good: its line goes too, so that the
    # listing says what still runs up.
    for root, (_, up, listing) in sorted(packages.items()):
        for mine, theirs in sorted(up - used_up[root]):
            problems.append(f'{os.path.relpath(listing, source_root)}: "up {mine} {theirs}" is taken by no '
                            f'include; remove the line')
    return problems


USAGE = ("usage: check_includes.py <manifest> <source root>\n"
         "       check_includes.py --help | --version\n\n"
         "Exit statuses: 0 every include points at a linked target, 1 some do not (each on standard output), 2 a wrong command line.")


def main(argv):
    answered = answer(argv, USAGE)
    if answered is not None:
        return answered
    if len(argv) != 3:
        print(USAGE, file=sys.stderr)
        return 2
    problems = check(argv[1], argv[2])
    for problem in problems:
        print(problem)
    if problems:
        print(f'{len(problems)} include(s) point outside their folder or at targets that are not linked', file=sys.stderr)
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
