#!/usr/bin/python3
"""The twin check on a small tree: a clean tree passes, though the same names stand there in
other namespaces, unnamed namespaces, preprocessor branches, comments and strings, specializations
and programs of their own; a twin in one program, reached directly, through a link, in a nested
class or in a library inside another's folder, fails with its name and files, and so does an
allowed twin that is gone."""
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))

# a and b are linked by p1; c reaches p2 through d; e and f have a program each; inner is a
# library in a folder inside a's.
PROGRAMS = '''library\ta\t{root}/a
sources\ta\t{root}/a/a.cpp
links\ta\t
library\tb\t{root}/b
sources\tb\t{root}/b/b.cpp
links\tb\t
library\tc\t{root}/c
sources\tc\t{root}/c/c.cpp
links\tc\t
library\td\t{root}/d
sources\td\t
links\td\tc
library\te\t{root}/e
sources\te\t
links\te\t
library\tf\t{root}/f
sources\tf\t
links\tf\t
library\tinner\t{root}/a/inner
sources\tinner\t
links\tinner\t
program\tp1\ta\tb
program\tp2\ta\td
program\tp3\te
program\tp4\tf
program\tp5\tinner\tf
'''

CLEAN = {
    'a/Twin.h': 'namespace alpha {\nclass Twin {\npublic:\n    struct Part {};\n};\n}  // namespace alpha\n',
    'b/Twin.h': 'namespace beta::gamma {\nclass Twin final : public Base<int, 2> {};\n}\n',
    'a/a.cpp': 'namespace {\nstruct Helper { int x = 1\'000; };\n}\nvoid f() { struct Local {}; }\n',
    'b/b.cpp': 'namespace {\nstruct Helper {};\n}\nstruct stat* g() { return nullptr; }\n'
               'extern "C" {\nstruct CStyle {};\n}\n',
    'a/Branches.h': '#if defined(X)\nstruct Branch {\n#else\nstruct Branch : Other {\n#endif\n    int a;\n};\n',
    'b/Branch.h': 'class Branch;\nfriend class Branch;\ntemplate <class T> struct Traits<T*> {};\n'
                  'template <> struct Traits<int> {};\nenum class Quoted { kA };\n'
                  '// struct Noted {\nconst char* t = "struct Quoted {";\nconst char* r = R"x(class Noted {)x";\n',
    'a/Traits.h': 'template <typename T, class U = V<T>>\nstruct Traits {};\nclass Noted;\n',
    'a/tests/Twin.h': 'class Twin {};\n',
    'b/tests/Twin.h': 'class Twin {};\n',
    'e/Solo.h': 'struct Solo {};\n',
    'f/Solo.h': 'struct Solo {};\n',
    'a/inner/OnlyInner.h': 'struct OnlyInner {};\n',
    'b/OnlyInner.h': 'struct OnlyInner {};\n',
}

# (what, extra files, allowed twins, text the report must hold)
FAULTS = [
    ('twin at global scope', {'a/Dup.h': 'struct Dup {};\n', 'b/Dup.h': 'class Dup final : public X {};\n'}, '',
     'class Dup is defined in a/Dup.h, b/Dup.h, which p1 link(s)'),
    ('twin through a link', {'a/Hidden.h': 'namespace m {\nclass Hidden {};\n}\n',
                             'c/c.cpp': 'namespace m {\nclass Hidden {\n    void f() {}\n};\n}\n'}, '',
     'class m::Hidden is defined in a/Hidden.h, c/c.cpp, which p2 link(s)'),
    ('nested twin', {'a/N.h': 'namespace n {\nclass Outer {\npublic:\n    struct Inner {};\n};\n}\n',
                     'b/N.h': 'namespace n::detail {\nstruct Outer {\n    struct Inner {};\n};\n}\n'
                              'namespace n {\nstruct Outer::Inner {};\n}\n'}, '',
     'class n::Outer::Inner is defined in a/N.h, b/N.h, which p1 link(s)'),
    ('twin of a library inside another\'s folder', {'f/OnlyInner.h': 'struct OnlyInner {};\n'}, '',
     'class OnlyInner is defined in a/inner/OnlyInner.h, f/OnlyInner.h, which p5 link(s)'),
    ('allowed twin that is gone', {}, 'Gone\ta/Gone.h\tb/Gone.h  # why\n',
     'class Gone is allowed twice (line 2) but no program links a/Gone.h, b/Gone.h'),
]


def run(root, files, allowed=''):
    for path, text in files.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, 'w', encoding='utf-8') as out:
            out.write(text)
    programs = os.path.join(root, 'layers.programs')
    with open(programs, 'w', encoding='utf-8') as out:
        out.write(PROGRAMS.format(root=root))
    command = [sys.executable, os.path.join(HERE, 'check_twins.py'), programs, root]
    if allowed:
        listing = os.path.join(root, 'twins.allowed')
        with open(listing, 'w', encoding='utf-8') as out:
            out.write('# name, files, why\n' + allowed)
        command.append(listing)
    done = subprocess.run(command, capture_output=True, text=True, check=False)
    return done.returncode, done.stdout


def main():
    failures = []
    with tempfile.TemporaryDirectory() as root:
        code, out = run(root, CLEAN)
        if code != 0:
            failures.append(f'clean tree failed: {out}')
    with tempfile.TemporaryDirectory() as root:
        twins = {'a/Dup.h': 'struct Dup {};\n', 'b/Dup.h': 'struct Dup {};\n'}
        code, out = run(root, dict(CLEAN, **twins), 'Dup\tb/Dup.h\ta/Dup.h  # kept on purpose\n')
        if code != 0:
            failures.append(f'allowed twin failed: {out}')
    for what, extra, allowed, expected in FAULTS:
        with tempfile.TemporaryDirectory() as root:
            code, out = run(root, dict(CLEAN, **extra), allowed)
            if code != 1 or not any(line.startswith(expected) for line in out.splitlines()):
                failures.append(f'{what} not found: {code} {out}')
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
