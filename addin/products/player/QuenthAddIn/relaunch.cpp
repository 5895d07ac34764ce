// relaunch BUNDLE PID: the add-in's relaunch program. After a completed self-download the add-in
// starts it and quits; it waits until the process PID has ended, then becomes the add-in of the
// bundle again (BUNDLE/Contents/MacOS/velnorquenthaddin, run directly and without arguments: at
// start-up the add-in takes the movie to reopen from its relaunch files). Exit status 1 when the
// add-in did not end in time or cannot be started, 2 for wrong arguments.
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr int kFailed = 1;
constexpr int kUsage = 2;
// The add-in quits right after it started us; one that is still there after this long is not
// going to (and its number may since belong to another process).
constexpr int kMaxWaitMs = 10 * 60 * 1000;
// Only where the kernel has no process descriptors.
constexpr int kPollStepMs = 100;
constexpr const char kAddinPath[] = "/Contents/MacOS/velnorquenthaddin";

// A positive decimal process id, nothing else.
bool ParsePid(const char* text, pid_t* pid) {
    if (text == nullptr || *text == 0) return false;
    long value = 0;
    for (const char* c = text; *c != 0; ++c) {
        if (*c < '0' || *c > '9') return false;
        value = value * 10 + (*c - '0');
        if (value > 0x7FFFFFFF) return false;
    }
    if (value <= 0) return false;
    *pid = static_cast<pid_t>(value);
    return true;
}

// True once the process has ended (or never was), false when it is still there at the time-out.
bool WaitForExit(pid_t pid) {
    const long descriptor = syscall(SYS_pidfd_open, pid, 0);
    if (descriptor >= 0) {
        pollfd ended{static_cast<int>(descriptor), POLLIN, 0};
        int ready = 0;
        do {
            ready = poll(&ended, 1, kMaxWaitMs);
        } while (ready < 0 && errno == EINTR);
        close(static_cast<int>(descriptor));
        return ready > 0;
    }
    if (errno == ESRCH) return true;
    for (int waited = 0; waited < kMaxWaitMs; waited += kPollStepMs) {
        if (kill(pid, 0) != 0 && errno == ESRCH) return true;
        usleep(kPollStepMs * 1000);
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    pid_t pid = 0;
    if (argc != 3 || argv[1][0] != '/' || !ParsePid(argv[2], &pid)) {
        std::fprintf(stderr, "usage: relaunch BUNDLE-PATH PID (an absolute bundle path)\n");
        return kUsage;
    }
    if (!WaitForExit(pid)) {
        std::fprintf(stderr, "relaunch: process %d did not end\n", static_cast<int>(pid));
        return kFailed;
    }
    const std::string addin = std::string(argv[1]) + kAddinPath;
    char* const arguments[] = {const_cast<char*>(addin.c_str()), nullptr};
    execv(addin.c_str(), arguments);
    std::perror(("relaunch: " + addin).c_str());
    return kFailed;
}
