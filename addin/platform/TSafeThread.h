#pragma once

#include <pthread.h>

#include <cstdint>

// The wrapper of every thread of the runtime that is not a script VM thread: one detached named
// thread at a time, running one entry, with a cooperative stop. The owner raises a stop request,
// the entry notices it at its waiting points and returns; Stop polls until it has or a time-out
// passes, and EmergencyTerminate is the last resort.
//
// What the thread reads and writes lives in a block it shares with the object, so an object
// destroyed while its thread still runs (after Stop timed out) leaves the thread nothing freed
// to touch; the entry's own argument is the owner's to keep alive.
class TSafeThread {
public:
    using Entry = void (*)(void* argument);
    static constexpr int32_t kMaxNameLength = 127;
    static constexpr int32_t kDestructorStopMs = 2000;
    static constexpr int32_t kStopPollMs = 20;

    explicit TSafeThread(int32_t kind);
    ~TSafeThread();
    TSafeThread(const TSafeThread&) = delete;
    TSafeThread& operator=(const TSafeThread&) = delete;

    // hint is ignored; the outcome shows in IsRunning. Linux shows the first 15 characters of the
    // name.
    void Start(Entry entry, void* argument, int32_t hint, const char* name);
    // True when the thread is not running or ended within timeoutMs.
    bool Stop(int32_t timeoutMs);
    void RequestStop();
    bool IsRunning() const;
    bool IsStopRequested() const;
    void EmergencyTerminate();

    int32_t kind() const { return m_kind; }
    const char* name() const;

private:
    struct Shared;
    static void* ThreadMain(void* shared);

    int32_t m_kind;
    Shared* m_shared;
};

// How an upper layer runs a thread's entry: inside the page heap's entry frame. It answers
// whether the thread may still clear its flags at its end (not once the heap is gone: process
// teardown).
struct ThreadEntryHooks {
    bool (*run)(TSafeThread::Entry entry, void* argument);
    // A start that makes a thread: the calling thread's id and the object (the player's log of
    // life events); called outside the thread's lock.
    void (*started)(const TSafeThread* thread) = nullptr;
};
// Installed once by the core's start; without hooks the entry is called directly.
void SetThreadEntryHooks(const ThreadEntryHooks* hooks);
