#pragma once

#include <semaphore.h>
#include <sys/types.h>

#include <cstdint>
#include <string>

#include "core/lcexchangedata/LcExchangeData.h"

// The local-connection block in System V shared memory under a POSIX named semaphore. Both the
// segment and the semaphore are made readable by this user alone, and a segment owned by anyone
// else, or open to others, is not used: another local user must not read or inject messages. Waits
// for the semaphore are bounded, so a process that holds it for ever cannot hang this one.
class LcSharedSegment : public LcExchangeData {
public:
    static constexpr key_t kSharedKey = 0x53414E44;  // "SAND"
    static constexpr const char* kSharedSemaphore = "IirxxtTadoktlgjSzj";
    static constexpr int kLockWaitMilliseconds = 2000;

    // The shared block, or the per-user block of this process's user.
    explicit LcSharedSegment(bool perUser);
    // A block of its own key and semaphore name (tests).
    LcSharedSegment(key_t key, const std::string& semaphoreName);
    ~LcSharedSegment() override;
    LcSharedSegment(const LcSharedSegment&) = delete;
    LcSharedSegment& operator=(const LcSharedSegment&) = delete;

    int32_t LcdLock() override;
    int32_t LcdUnlock() override;
    uint32_t LcdGetLockTime() override { return m_lockTime; }
    uint32_t LcdGetMessageTimeout() override { return kMessageTimeoutTicks; }
    void LcdDestroy() override { delete this; }

    bool attached() const { return block() != nullptr; }
    // The attach failed for lack of descriptors: the manager reports the resource limit.
    bool resourceLimitReached() const { return m_resourceLimit; }
    int shmId() const { return m_shmId; }

    static uint32_t PerUserHash(uint32_t userId);
    // The machine's uptime in 1/60 seconds, shared by every process.
    static uint32_t GetSystemTicks();

private:
    void Open(key_t key, const std::string& semaphoreName);
    bool WaitForSemaphore();
    int32_t& Depth();

    std::string m_semaphoreName;
    sem_t* m_semaphore = SEM_FAILED;
    int m_shmId = -1;
    bool m_hasIdentifier = false;
    uint32_t m_lockTime = 0;
    bool m_resourceLimit = false;
};
