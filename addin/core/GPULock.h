#pragma once

#include <cstdint>

#include "core/TMutex.h"

// The lock every user of a window's OpenGL context takes (compositor, stage buffer, video frames,
// StageVideo, Stage3D): a recursive mutex that also remembers which kind of client, and which
// client object, touched GL state last, so that a client can tell whether it must set its state up
// again. One per window back-end. A hold inside a heap frame is given back by a heap abort.
class GPULock {
public:
    // Client kinds.
    static constexpr int32_t kInitGL = 0;
    static constexpr int32_t kVideoFrames = 3;
    static constexpr int32_t kScreenUpdate = 4;
    static constexpr int32_t kStage3DBitmap = 5;
    static constexpr int32_t kStage3DRender = 6;
    static constexpr int32_t kStage3DPresent = 8;
    static constexpr int32_t kNobody = 9;
    static constexpr int32_t kStage3DRelease = 10;
    static constexpr int32_t kResize = 11;
    static constexpr int32_t kReadBack = 13;
    static constexpr int32_t kDriverInfo = 14;
    static constexpr int32_t kStageBuffer = 15;
    static constexpr int32_t kFlush = 20;
    // Takes the lock without recording the client.
    static constexpr int32_t kUnrecorded = 21;
    // As the expected kind of LockGPUWithFriend: no expectation and no check of IsLocked.
    static constexpr int32_t kNoExpectation = 22;

    explicit GPULock(void* owner) : m_owner(owner) {}
    GPULock(const GPULock&) = delete;
    GPULock& operator=(const GPULock&) = delete;

    // Direct use: the mutex, then the record (kind, no friend).
    void Lock(int32_t kind);
    void Unlock();

    void* Owner() const { return m_owner; }
    int32_t Kind() const { return m_kind; }
    const void* Friend() const { return m_friend; }
    bool IsLocked() const { return m_isLocked; }
    // LockGPUWithFriend's steps, with the mutex held.
    void TakeMutex() { m_mutex.Take(); }
    void GiveBackMutex() { m_mutex.GiveBack(); }
    void SetLocked(bool locked) { m_isLocked = locked; }
    void Record(int32_t kind, const void* client) {
        m_kind = kind;
        m_friend = client;
    }

private:
    TMutex m_mutex;
    void* m_owner;
    int32_t m_kind = kNobody;
    const void* m_friend = nullptr;
    bool m_isLocked = false;
};

// Holds a GPULock for a scope (direct use).
class GPULockHolder {
public:
    GPULockHolder(GPULock* lock, int32_t kind) : m_lock(lock) {
        if (m_lock != nullptr) m_lock->Lock(kind);
    }
    ~GPULockHolder() {
        if (m_lock != nullptr) m_lock->Unlock();
    }
    GPULockHolder(const GPULockHolder&) = delete;
    GPULockHolder& operator=(const GPULockHolder&) = delete;

private:
    GPULock* m_lock;
};
