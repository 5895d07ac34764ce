#include "platformplayer/player/MainRunLoop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

RunLoopSource::RunLoopSource(std::function<void()> perform)
    : m_fd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)), m_perform(std::move(perform)) {}

RunLoopSource::~RunLoopSource() {
    if (m_fd >= 0) close(m_fd);
}

void RunLoopSource::Signal() {
    if (m_fd < 0) return;
    const uint64_t one = 1;
    // A full counter (never in practice) still wakes the loop: the source is pending either way.
    ssize_t written;
    do {
        written = write(m_fd, &one, sizeof one);
    } while (written < 0 && errno == EINTR);
}

MainRunLoop::~MainRunLoop() = default;

RunLoopSource* MainRunLoop::AddSource(std::function<void()> perform) {
    auto source = std::unique_ptr<RunLoopSource>(new RunLoopSource(std::move(perform)));
    if (!source->IsValid()) return nullptr;
    m_sources.push_back(std::move(source));
    return m_sources.back().get();
}

void MainRunLoop::RemoveSource(RunLoopSource* source) {
    std::erase_if(m_sources, [&](const std::unique_ptr<RunLoopSource>& s) { return s.get() == source; });
}

void MainRunLoop::WatchReadable(int fd, std::function<void()> ready) {
    RemoveWatch(fd);
    m_watches.push_back(Watch{fd, std::move(ready)});
}

void MainRunLoop::RemoveWatch(int fd) {
    std::erase_if(m_watches, [&](const Watch& w) { return w.fd == fd; });
}

int32_t MainRunLoop::AddTimer(std::chrono::milliseconds interval, std::function<void()> fire) {
    const int32_t id = m_nextTimerId++;
    m_timers.push_back(Timer{id, interval, Clock::now() + interval, std::move(fire)});
    return id;
}

void MainRunLoop::RemoveTimer(int32_t id) {
    std::erase_if(m_timers, [&](const Timer& t) { return t.id == id; });
}

void MainRunLoop::FireDueTimers() {
    const Clock::time_point now = Clock::now();
    // Ids first: a timer's callback may add or remove timers.
    std::vector<int32_t> due;
    for (const Timer& t : m_timers)
        if (t.due <= now) due.push_back(t.id);
    for (int32_t id : due) {
        auto it = std::find_if(m_timers.begin(), m_timers.end(), [&](const Timer& t) { return t.id == id; });
        if (it == m_timers.end()) continue;
        // The next time keeps the period; a late loop does not fire a burst of missed ticks.
        it->due = std::max(it->due + it->interval, now);
        std::function<void()> fire = it->fire;
        fire();
        if (m_stopped) return;
    }
}

bool MainRunLoop::RunOnce(std::chrono::milliseconds wait) {
    if (m_beforeWait) {
        m_beforeWait();
        if (m_stopped) return true;
    }
    const Clock::time_point now = Clock::now();
    for (const Timer& t : m_timers) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(t.due - now);
        wait = std::min(wait, std::max(left, std::chrono::milliseconds(0)));
    }
    std::vector<pollfd> fds;
    fds.reserve(m_watches.size() + m_sources.size());
    for (const Watch& w : m_watches) fds.push_back(pollfd{w.fd, POLLIN, 0});
    for (const auto& s : m_sources) fds.push_back(pollfd{s->m_fd, POLLIN, 0});
    const int timeout = static_cast<int>(std::min<int64_t>(wait.count(), 1 << 30));
    const int ready = poll(fds.data(), fds.size(), timeout);
    if (ready < 0 && errno != EINTR) return false;
    if (ready > 0) {
        // Descriptors and sources by value: a callback may change the lists.
        std::vector<int> readable;
        std::vector<RunLoopSource*> signalled;
        for (size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].revents == 0) continue;
            if (i < m_watches.size())
                readable.push_back(fds[i].fd);
            else
                signalled.push_back(m_sources[i - m_watches.size()].get());
        }
        for (int fd : readable) {
            auto it = std::find_if(m_watches.begin(), m_watches.end(), [&](const Watch& w) { return w.fd == fd; });
            if (it == m_watches.end()) continue;
            std::function<void()> call = it->ready;
            call();
            if (m_stopped) return true;
        }
        for (RunLoopSource* source : signalled) {
            auto it = std::find_if(m_sources.begin(), m_sources.end(),
                                   [&](const std::unique_ptr<RunLoopSource>& s) { return s.get() == source; });
            if (it == m_sources.end()) continue;
            uint64_t count = 0;
            // Every signal so far is answered by this one perform.
            if (read(source->m_fd, &count, sizeof count) != sizeof count) continue;
            std::function<void()> perform = source->m_perform;
            perform();
            if (m_stopped) return true;
        }
    }
    FireDueTimers();
    return true;
}

bool MainRunLoop::RunUntil(Clock::time_point deadline) {
    m_stopped = false;
    while (!m_stopped) {
        const Clock::time_point now = Clock::now();
        if (now >= deadline) return false;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now) + std::chrono::milliseconds(1);
        if (!RunOnce(left)) return true;
    }
    return true;
}
