#!/usr/bin/python3
"""The scripts the README names, run in a clone-like folder without a build, with cmake, ctest,
apt-get, sudo and dpkg-query replaced by stubs that record being called:

  forms    every script takes --help and -h (usage on standard output, status 0) and --version
           (the project's version, status 0), and refuses an unknown option with status 2 and a
           sentence of its own, calling nothing
  run      tools/run refuses a wrong option or meeting URL with status 2, in its own words and
           with its own usage, before it installs or builds anything; --help anywhere answers
           without a build; a right URL gets past the check

usage: scripts_test.py SOURCE_ROOT forms|run
"""
import os
import shutil
import subprocess
import sys
import tempfile

# What a clone without a build holds of the scripts and of what they read.
COPIED = ["CMakeLists.txt", "CMakePresets.json", ".ci/run", "tools/run", "tools/test", "tools/install-deps",
          "tools/demo-meeting", "tools/playback-cost", "tools/build-settings.sh", "tools/debian-packages.txt",
          "tools/layers/check_includes.py", "tools/layers/check_twins.py", "tools/layers/commandline.py"]
STUBS = ["cmake", "ctest", "apt-get", "sudo", "dpkg-query"]
# Each script and the name its messages and its version line begin with.
SCRIPTS = [
    (".ci/run", ".ci/run"),
    ("tools/run", "tools/run"),
    ("tools/test", "tools/test"),
    ("tools/install-deps", "install-deps"),
    ("tools/demo-meeting", "demo-meeting"),
    ("tools/playback-cost", "playback-cost"),
    ("tools/layers/check_includes.py", "check_includes.py"),
    ("tools/layers/check_twins.py", "check_twins.py"),
]
TIMEOUT_S = 120


class Clone:
    def __init__(self, source):
        self.folder = tempfile.mkdtemp(prefix="scripts-test.")
        self.root = os.path.join(self.folder, "clone")
        for path in COPIED:
            os.makedirs(os.path.dirname(os.path.join(self.root, path)), exist_ok=True)
            shutil.copy2(os.path.join(source, path), os.path.join(self.root, path))
        self.stubs = os.path.join(self.folder, "bin")
        self.called = os.path.join(self.folder, "called.txt")
        os.makedirs(self.stubs)
        for stub in STUBS:
            path = os.path.join(self.stubs, stub)
            with open(path, "w") as f:
                f.write(f'#!/bin/sh\necho "$0 $*" >> "{self.called}"\nexit 1\n')
            os.chmod(path, 0o755)
        with open(os.path.join(self.root, "CMakeLists.txt")) as cmake:
            self.version = next(line.split('"')[1] for line in cmake if line.startswith("set(QUENTH_APP_VERSION "))

    def run(self, script, *args):
        env = {"PATH": self.stubs + ":/usr/bin:/bin", "HOME": self.folder, "LANG": "C.UTF-8"}
        # The layer checks are run by the interpreter, as the build runs them.
        command = (["/usr/bin/python3"] if script.endswith(".py") else []) + [os.path.join(self.root, script)]
        done = subprocess.run([*command, *args], cwd=self.folder, env=env,
                              stdin=subprocess.DEVNULL, capture_output=True, text=True, errors="replace",
                              timeout=TIMEOUT_S)
        return done.returncode, done.stdout, done.stderr

    def calls(self):
        """What the stubs were asked since the last look."""
        if not os.path.exists(self.called):
            return ""
        with open(self.called) as f:
            text = f.read()
        os.remove(self.called)
        return text

    def close(self):
        shutil.rmtree(self.folder, ignore_errors=True)


class Checks:
    def __init__(self):
        self.failures = []

    def expect(self, condition, what, result):
        if not condition:
            status, out, err = result
            self.failures.append(f"{what}\n  status {status}\n  stdout: {out[:600]!r}\n  stderr: {err[:600]!r}")


def forms(clone, checks):
    for script, name in SCRIPTS:
        for option in ("--help", "-h"):
            result = clone.run(script, option)
            status, out, _ = result
            checks.expect(status == 0 and out.startswith("usage: ") and "--version" in out and "Exit statuses" in out,
                          f"{script} {option}: the usage on standard output, status 0", result)
        result = clone.run(script, "--version")
        checks.expect(result[0] == 0 and result[1] == f"{name} {clone.version}\n",
                      f"{script} --version: '{name} {clone.version}', status 0", result)
        result = clone.run(script, "--bogus=1")
        status, out, err = result
        checks.expect(status == 2 and out == "" and err.startswith(f"{name}: unknown option --bogus\n")
                      and "\nusage: " in err, f"{script} --bogus=1: refused in its own words, status 2", result)
        calls = clone.calls()
        checks.expect(calls == "", f"{script}: nothing called for --help, --version or an unknown option: {calls}",
                      (0, "", ""))


def run(clone, checks):
    wrong = [
        (["--meeting-url=http://127.0.0.1/live"], 'the meeting URL "http://127.0.0.1/live" is not an rtmp://'),
        (["--meeting-url", "rtmp://127.0.0.1:1935"], "names no application"),
        (["--meeting-url=rtmp://127.0.0.1:0/live"], "has a port that is not a number from 1 to 65535"),
        (["--meeting-url=rtmps://:443/live"], "names no host"),
        (["--seconds=3", "--meeting-url=ftp://alice:S3cret@h/live?pwd=Pw0rd"],
         'the meeting URL "ftp://****@h/live?pwd=****" is not an'),
        (["--seconds=3", "--bogus"], "unknown option --bogus"),
        (["--seconds=ten"], "--seconds=ten: give a whole number of seconds"),
        (["--stream=a/b"], "a stream name is 1 to 64"),
    ]
    for args, reason in wrong:
        result = clone.run("tools/run", *args)
        status, out, err = result
        checks.expect(status == 2 and err.startswith("tools/run: ") and reason in err and "\nusage: tools/run" in err
                      and "demo-meeting" not in err.split("\nusage: ")[0] and "usage: tools/demo-meeting" not in err
                      and "S3cret" not in err and "Pw0rd" not in err,
                      f"tools/run {' '.join(args)}: refused before the build with '{reason}'", result)
        calls = clone.calls()
        checks.expect(calls == "", f"tools/run {' '.join(args)}: nothing installed or built: {calls}", result)
    for args in (["--seconds=3", "--help"], ["--meeting-url=rtmp://h/live", "-h"], ["--play=b", "--version"]):
        result = clone.run("tools/run", *args)
        checks.expect(result[0] == 0 and result[1].startswith("usage: tools/run" if "--version" not in args else "tools/run "),
                      f"tools/run {' '.join(args)}: answered, status 0", result)
        calls = clone.calls()
        checks.expect(calls == "", f"tools/run {' '.join(args)}: nothing installed or built: {calls}", result)
    # A right URL passes the check: the run goes on to install and build (the stubs refuse).
    result = clone.run("tools/run", "--meeting-url=rtmp://127.0.0.1:1935/live", "--seconds=3")
    calls = clone.calls()
    checks.expect(result[0] != 0 and calls != "", "tools/run with a right URL goes on to install and build", result)


def main(argv):
    if len(argv) != 3 or argv[2] not in ("forms", "run"):
        print(__doc__, file=sys.stderr)
        return 2
    clone = Clone(argv[1])
    checks = Checks()
    try:
        {"forms": forms, "run": run}[argv[2]](clone, checks)
    finally:
        clone.close()
    for failure in checks.failures:
        print("FAILED:", failure)
    return 1 if checks.failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
