#!/usr/bin/python3
"""Fails when two classes that one program links share a qualified name.

Two definitions of one class name in a program are an ODR violation that the linker need not
see: inline members, vtables and type information of the one silently replace the other's. The
input, written by CMake at configure time (cmake/QuenthLayers.cmake), has one record a line,
fields split by tabs:
  library <target> <folder> ...   a library and the folders that hold its headers
  sources <target> <file> ...      its sources
  links   <target> <target> ...    the libraries of ours it links
  program <target> <target> ...    a program (test, benchmark, fuzz target, module) and its links
A header belongs to the libraries of the deepest folder that holds it, leaving out the tests,
fuzz targets and benchmarks below that folder. A program's classes are those of the headers and
sources of every library it reaches through links; a class is named by its namespaces and
enclosing classes (classes in unnamed namespaces and in function bodies are local and left out),
and defined where its body is. Two bodies of one name in two files of one program are twins.
Only the first branch of a preprocessor conditional is read.

A twin the product cannot lose yet (two subsystems give one name to two classes) is listed in
the allowed file, one a line: the name and its files below the source root, split by tabs, then
a comment saying why. A listed twin that is gone fails the check too, so the list stays true.
"""
import os
import re
import sys

from commandline import answer

HEADER_SUFFIXES = ('.h', '.hh', '.hpp')
SOURCE_SUFFIXES = HEADER_SUFFIXES + ('.c', '.cc', '.cpp')
NOT_LIBRARY_FOLDERS = {'tests', 'fuzz', 'bench', 'data', 'build'}

# Comments, string and character literals (raw strings too) and numbers with digit separators,
# all of which may hold braces or quotes that are not code.
LITERALS = re.compile(r'''
    //[^\n]*
  | /\*.*?\*/
  | (?:u8|u|U|L)?R"(?P<delim>[^()\\\s]{0,16})\(.*?\)(?P=delim)"
  | (?:u8|u|U|L)?"(?:\\.|[^"\\\n])*"
  | \b\d[\w']*
  | (?:u8|u|U|L)?'(?:\\.|[^'\\\n])+'
''', re.S | re.X)
TOKEN = re.compile(r'[A-Za-z_]\w*|::|[{};:<>()\[\],=*&]')
CLASS_KEYS = {'class', 'struct', 'union'}
SKIPPED_BEFORE_NAME = {'final', 'alignas', '__attribute__', '__declspec'}


def strip_literals(text):
    def blank(match):
        return '\n' * match.group(0).count('\n') + ' '
    return LITERALS.sub(blank, text)


def code_lines(text):
    """The text without preprocessor lines, keeping the first branch of each conditional."""
    out = []
    skipping = []  # per open conditional: whether this branch is left out
    continued = False
    for line in text.split('\n'):
        directive = continued
        stripped = line.lstrip()
        if not continued and stripped.startswith('#'):
            directive = True
            word = stripped[1:].lstrip().split(None, 1)
            word = word[0] if word else ''
            if word in ('if', 'ifdef', 'ifndef'):
                skipping.append(False)
            elif word in ('elif', 'else', 'elifdef', 'elifndef') and skipping:
                skipping[-1] = True
            elif word == 'endif' and skipping:
                skipping.pop()
        continued = directive and line.endswith('\\')
        out.append('' if directive or any(skipping) else line)
    return '\n'.join(out)


def skip_angles(tokens, i):
    """The index after the balanced <...> that starts at tokens[i]."""
    depth = 0
    while i < len(tokens):
        if tokens[i] == '<':
            depth += 1
        elif tokens[i] == '>':
            depth -= 1
            if depth == 0:
                return i + 1
        elif tokens[i] in ('{', ';'):
            return i
        i += 1
    return i


def class_name(prefix):
    """The name a statement prefix that ends before '{' defines a class of, or None."""
    i = 0
    while i < len(prefix) and prefix[i] in ('template', 'typedef', 'export'):
        i = skip_angles(prefix, i + 1) if prefix[i] == 'template' else i + 1
    if i >= len(prefix) or prefix[i] not in CLASS_KEYS:
        return None
    i += 1
    while i < len(prefix) and (prefix[i] in SKIPPED_BEFORE_NAME or prefix[i] == '['):
        if prefix[i] == '[':
            while i < len(prefix) and prefix[i] != ']':
                i += 1
            i += 2  # both brackets of [[...]]
        elif i + 1 < len(prefix) and prefix[i + 1] == '(':
            depth, i = 0, i + 1
            while i < len(prefix):
                depth += {'(': 1, ')': -1}.get(prefix[i], 0)
                i += 1
                if depth == 0:
                    break
        else:
            i += 1
    name = []
    while i < len(prefix) and re.match(r'[A-Za-z_]', prefix[i]) and prefix[i] != 'final':
        name.append(prefix[i])
        i += 1
        if i < len(prefix) and prefix[i] == '::':
            i += 1
        else:
            break
    if not name:
        return None  # an unnamed class
    if i < len(prefix) and prefix[i] == 'final':
        i += 1
    if i == len(prefix) or prefix[i] == ':':
        return '::'.join(name)
    return None  # a specialization, a return type or a variable of the type


def namespace_names(prefix):
    """The names a 'namespace' prefix opens ('' for an unnamed one), or None."""
    i = 0
    if prefix[:1] == ['inline']:
        i = 1
    if prefix[i:i + 1] != ['namespace']:
        return None
    names = [t for t in prefix[i + 1:] if t not in ('::', 'inline')]
    return names if names else ['']


def classes_of(text):
    """The qualified names of the classes whose bodies the text holds."""
    tokens = TOKEN.findall(code_lines(strip_literals(text)))
    found = []
    scopes = []  # (kind, names): 'ns', 'class', 'other', 'link'
    prefix = []
    for token in tokens:
        if token == '{':
            names = namespace_names(prefix)
            name = None if names is not None else class_name(prefix)
            if names is not None:
                scopes.append(('ns', names))
            elif prefix[:1] == ['extern'] and len(prefix) == 1:
                scopes.append(('link', []))
            elif name is not None and all(kind in ('ns', 'class', 'link') for kind, _ in scopes):
                outer = [n for kind, names in scopes for n in names if kind != 'link']
                scopes.append(('class', name.split('::')))
                if '' not in outer:
                    found.append('::'.join(outer + [name]))
            else:
                scopes.append(('other', []))
            prefix = []
        elif token == '}':
            if scopes:
                scopes.pop()
            prefix = []
        elif token == ';':
            prefix = []
        elif token == ':' and prefix in (['public'], ['protected'], ['private']):
            prefix = []
        else:
            prefix.append(token)
    return found


def read_input(path):
    libraries, sources, links, programs = {}, {}, {}, {}
    with open(path, encoding='utf-8') as records:
        for number, line in enumerate(records, 1):
            fields = [f for f in line.rstrip('\n').split('\t')]
            if fields == ['']:
                continue
            kind, rest = fields[0], fields[1:]
            if not rest:
                raise SystemExit(f'{path}:{number}: unreadable line')
            target, values = rest[0], [v for v in rest[1:] if v]
            table = {'library': libraries, 'sources': sources, 'links': links, 'program': programs}.get(kind)
            if table is None:
                raise SystemExit(f'{path}:{number}: unreadable line')
            table[target] = values
    return libraries, sources, links, programs


def library_files(libraries, sources):
    """The files of each library: its sources and the headers of its folders."""
    owners = {}
    for target, folders in libraries.items():
        for folder in folders:
            owners.setdefault(os.path.realpath(folder), set()).add(target)
    files = {target: {os.path.realpath(s) for s in sources.get(target, []) if s.endswith(SOURCE_SUFFIXES)}
             for target in libraries}
    for folder in sorted(owners):
        for directory, subdirs, names in os.walk(folder):
            subdirs[:] = sorted(d for d in subdirs if d not in NOT_LIBRARY_FOLDERS and not d.startswith('.')
                                and os.path.join(directory, d) not in owners)
            for name in names:
                if name.endswith(HEADER_SUFFIXES):
                    for target in owners[folder]:
                        files[target].add(os.path.join(directory, name))
    return files


def closure(program, links, libraries):
    seen, queue = set(), list(links.get(program, []))
    while queue:
        target = queue.pop()
        if target in seen or target not in libraries:
            continue
        seen.add(target)
        queue.extend(links.get(target, []))
    return seen


def read_allowed(path):
    allowed = {}
    with open(path, encoding='utf-8') as listing:
        for number, line in enumerate(listing, 1):
            text = line.split('#', 1)[0].strip()
            if not text:
                continue
            fields = text.split('\t')
            if len(fields) < 3:
                raise SystemExit(f'{path}:{number}: a name and at least two files, split by tabs')
            allowed[(fields[0], tuple(sorted(f.strip() for f in fields[1:])))] = number
    return allowed


def check(path, source_root, allowed=None):
    libraries, sources, links, programs = read_input(path)
    files = library_files(libraries, sources)
    classes = {}
    for target_files in files.values():
        for file in target_files:
            if file not in classes:
                try:
                    with open(file, encoding='utf-8', errors='replace') as source:
                        classes[file] = classes_of(source.read())
                except OSError:
                    classes[file] = []
    twins = {}  # (name, files) -> programs
    for program, deps in programs.items():
        links_of_program = dict(links)
        links_of_program[program] = deps
        where = {}
        for target in closure(program, links_of_program, libraries):
            for file in files[target]:
                for name in classes[file]:
                    where.setdefault(name, set()).add(file)
        for name, places in where.items():
            if len(places) > 1:
                twins.setdefault((name, tuple(sorted(places))), []).append(program)
    root = os.path.realpath(source_root)
    allowed = dict(allowed or {})
    problems = []
    for (name, places), users in sorted(twins.items()):
        shown = tuple(os.path.relpath(p, root) for p in places)
        if allowed.pop((name, shown), None) is not None:
            continue
        shown = ', '.join(shown)
        more = f' and {len(users) - 3} more' if len(users) > 3 else ''
        problems.append(f'class {name} is defined in {shown}, which {", ".join(sorted(users)[:3])}{more} link(s)')
    for (name, places), number in sorted(allowed.items()):
        problems.append(f'class {name} is allowed twice (line {number}) but no program links {", ".join(places)}; '
                        f'drop the line')
    return problems


USAGE = ("usage: check_twins.py <layers.programs> <source root> [<allowed twins>]\n"
         "       check_twins.py --help | --version\n\n"
         "Exit statuses: 0 no program links a class twice, 1 some do (each on standard output), 2 a wrong command line.")


def main(argv):
    answered = answer(argv, USAGE)
    if answered is not None:
        return answered
    if len(argv) not in (3, 4):
        print(USAGE, file=sys.stderr)
        return 2
    problems = check(argv[1], argv[2], read_allowed(argv[3]) if len(argv) == 4 else None)
    for problem in problems:
        print(problem)
    if problems:
        print(f'{len(problems)} class name(s) defined twice in one program; give one a namespace or '
              f'another name', file=sys.stderr)
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
