// A worker thread's loop over poll, an eventfd and a timerfd.
#include "platform/WorkerRunLoop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>

namespace {

// The longest sleep: what the loop's done hook watches (an abort) has no descriptor of its own.
constexpr double kLongestWaitMs = 1000;
// The least sleep, so that a tick that does not move its deadline on does not spin.
constexpr double kShortestWaitMs = 1;
constexpr long kNanosPerMs = 1000000;
constexpr long kNanosPerSecond = 1000000000;

void Drain(int fd) {
    uint64_t value = 0;
    while (::read(fd, &value, sizeof value) == static_cast<ssize_t>(sizeof value)) {
    }
}

}  // namespace

WorkerRunLoop::WorkerRunLoop()
    : m_wakeFd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)),
      m_timerFd(::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC)) {}

WorkerRunLoop::~WorkerRunLoop() {
    if (m_wakeFd >= 0) ::close(m_wakeFd);
    if (m_timerFd >= 0) ::close(m_timerFd);
}

void WorkerRunLoop::Signal() {
    if (m_wakeFd < 0) return;
    const uint64_t one = 1;
    // A full counter already wakes the loop.
    (void)!::write(m_wakeFd, &one, sizeof one);
}

void WorkerRunLoop::Stop() {
    m_stopRequested.store(true);
    Signal();
}

void WorkerRunLoop::Wake() { Signal(); }

bool WorkerRunLoop::Arm(double ms) {
    if (!(ms < kLongestWaitMs)) ms = kLongestWaitMs;
    if (ms < kShortestWaitMs) ms = kShortestWaitMs;
    const auto nanos = static_cast<long>(std::llround(ms * kNanosPerMs));
    itimerspec when{};
    when.it_value.tv_sec = nanos / kNanosPerSecond;
    when.it_value.tv_nsec = nanos % kNanosPerSecond;
    return ::timerfd_settime(m_timerFd, 0, &when, nullptr) == 0;
}

bool WorkerRunLoop::Run(const Hooks& hooks) {
    if (m_wakeFd < 0 || m_timerFd < 0) return false;
    for (;;) {
        if (m_stopRequested.load() || hooks.done()) return true;
        if (!Arm(hooks.msToNextTick())) return false;
        pollfd fds[2] = {{m_wakeFd, POLLIN, 0}, {m_timerFd, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) return false;
        if ((fds[0].revents & POLLIN) != 0) Drain(m_wakeFd);
        if ((fds[1].revents & POLLIN) != 0) Drain(m_timerFd);
        hooks.runWork();
        if (m_stopRequested.load() || hooks.done()) return true;
        if (hooks.msToNextTick() <= 0) hooks.tick();
    }
}
