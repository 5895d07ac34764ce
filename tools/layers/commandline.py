"""The layer checks' command line as every program of the project takes it: --help and -h (the
usage on standard output), --version, and an unknown option refused with status 2."""
import os
import sys

USAGE_EXIT_STATUS = 2


def project_version():
    """The version the build gives every program (QUENTH_APP_VERSION of the top CMakeLists.txt)."""
    top = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "CMakeLists.txt")
    with open(top) as cmake:
        for line in cmake:
            if line.startswith("set(QUENTH_APP_VERSION "):
                return line.split('"')[1]
    return "unknown"


def answer(argv, usage):
    """The exit status when the command line asks for the usage or the version or gives an
    unknown option (after printing the answer), else None: the check runs."""
    name = os.path.basename(argv[0])
    for argument in argv[1:]:
        if argument in ("-h", "--help"):
            print(usage)
            return 0
        if argument == "--version":
            print(name, project_version())
            return 0
        if argument.startswith("-"):
            print(f"{name}: unknown option {argument.partition('=')[0]}", file=sys.stderr)
            print(usage, file=sys.stderr)
            return USAGE_EXIT_STATUS
    return None
