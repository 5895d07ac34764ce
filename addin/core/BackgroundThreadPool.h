#pragma once

#include <array>
#include <memory>
#include <mutex>

#include "core/BackgroundThread.h"

class CoreGlobals;

// Up to 16 workers that callers claim for a moment to run bands of one piece of work beside the
// calling thread. Not a queue: a caller claims idle threads, starts one band on each, runs one
// itself and waits for each claimed thread.
class BackgroundThreadPool {
public:
    static constexpr int kMaxThreads = 16;

    // One thread per physical processor, capped at 16; disabled (no threads) below two. Claims
    // are serialised by the globals' spin lock, which the heap keeps.
    explicit BackgroundThreadPool(CoreGlobals* globals);
    ~BackgroundThreadPool();
    BackgroundThreadPool(const BackgroundThreadPool&) = delete;
    BackgroundThreadPool& operator=(const BackgroundThreadPool&) = delete;

    // Claims up to wanted idle threads into threads (null: only counts them); the last thread of
    // the pool is a candidate only with allowLast. 0 when the pool is disabled.
    int AcquireThreads(int wanted, BackgroundThread** threads, bool allowLast);

    bool disabled() const { return m_disabled; }
    int threadCount() const { return m_count; }

private:
    bool m_disabled = true;
    std::array<std::unique_ptr<BackgroundThread>, kMaxThreads> m_threads;
    int m_count = 0;
    // Claims of threads from several callers are made one at a time.
    std::mutex m_claimLock;
};

// The physical processor count: logical processors, divided by the threads per core on
// hyper-threaded GenuineIntel machines with five or more; at least 1. Computed once.
int GetPhysicalCoreCount();
// Tests only: the count the next pools see (0: the machine's).
void SetPhysicalCoreCountForTesting(int count);
