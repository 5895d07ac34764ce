#include "core/lcexchangedata/LcSharedSegment.h"

#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <map>

#include "platform/PlayerTrace.h"

namespace {

constexpr mode_t kUserOnly = 0600;
constexpr int kTicksPerSecond = 60;

// The semaphore of a name is process-wide, so the depth is per thread and per semaphore.
thread_local std::map<std::string, int32_t> t_depths;

bool OwnedByUsAlone(int shmId) {
    shmid_ds status{};
    if (shmctl(shmId, IPC_STAT, &status) != 0) return false;
    return status.shm_perm.uid == getuid() && status.shm_perm.cuid == getuid() && (status.shm_perm.mode & 077) == 0;
}

bool NobodyAttached(int shmId) {
    shmid_ds status{};
    return shmctl(shmId, IPC_STAT, &status) == 0 && status.shm_nattch == 0;
}

}  // namespace

uint32_t LcSharedSegment::PerUserHash(uint32_t userId) {
    uint32_t h = userId + ~(userId << 15);
    h ^= h >> 10;
    h *= 9;
    h ^= h >> 6;
    h *= 0x4005;
    h ^= h >> 16;
    return h == 0 ? 1 : h;
}

uint32_t LcSharedSegment::GetSystemTicks() {
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    const double seconds = static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
    return static_cast<uint32_t>(static_cast<uint64_t>(seconds * kTicksPerSecond));
}

LcSharedSegment::LcSharedSegment(bool perUser) {
    if (perUser) {
        const uint32_t hash = PerUserHash(static_cast<uint32_t>(getuid()));
        Open(static_cast<key_t>(hash), std::to_string(hash));
    } else {
        Open(kSharedKey, kSharedSemaphore);
    }
}

LcSharedSegment::LcSharedSegment(key_t key, const std::string& semaphoreName) { Open(key, semaphoreName); }

int32_t& LcSharedSegment::Depth() { return t_depths[m_semaphoreName]; }

bool LcSharedSegment::WaitForSemaphore() {
    if (m_semaphore == SEM_FAILED) return false;
    timespec deadline{};
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += kLockWaitMilliseconds / 1000;
    deadline.tv_nsec += static_cast<long>(kLockWaitMilliseconds % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    for (;;) {
        if (sem_timedwait(m_semaphore, &deadline) == 0) return true;
        if (errno != EINTR) return false;
    }
}

void LcSharedSegment::Open(key_t key, const std::string& semaphoreName) {
    m_semaphoreName = "/" + semaphoreName;
    m_hasIdentifier = true;
    Depth() = 0;
    m_semaphore = sem_open(m_semaphoreName.c_str(), O_CREAT, kUserOnly, 1);
    if (m_semaphore == SEM_FAILED) {
        m_hasIdentifier = false;
        return;
    }
    int failure = 0;
    bool madeSegment = false;
    if (WaitForSemaphore()) {
        m_shmId = shmget(key, LcExchangeData::kBlockSize, IPC_CREAT | kUserOnly);
        if (m_shmId < 0) {
            failure = errno;
        } else {
            madeSegment = true;
            const bool fresh = NobodyAttached(m_shmId);
            if (!OwnedByUsAlone(m_shmId)) {
                // Somebody else's segment under our key: its contents are theirs to read.
                PlayerTrace("LocalConnection: shared block %d is not this user's alone; not used\n", m_shmId);
            } else {
                void* address = shmat(m_shmId, nullptr, 0);
                if (address == reinterpret_cast<void*>(-1)) {
                    failure = errno;
                } else {
                    auto* block = static_cast<uint8_t*>(address);
                    if (fresh) InitialiseBlock(block);
                    uint32_t validity = 0;
                    std::memcpy(&validity, block + kValidityOffset, sizeof validity);
                    if (validity == 1)
                        SetBlock(block);
                    else
                        shmdt(address);
                }
            }
        }
        sem_post(m_semaphore);
    }
    if (block() != nullptr) return;
    if (failure == EMFILE) m_resourceLimit = true;
    if (madeSegment && NobodyAttached(m_shmId) && OwnedByUsAlone(m_shmId)) {
        shmctl(m_shmId, IPC_RMID, nullptr);
        m_shmId = -1;
    }
    sem_close(m_semaphore);
    m_semaphore = SEM_FAILED;
}

LcSharedSegment::~LcSharedSegment() {
    if (!m_hasIdentifier) return;
    if (block() != nullptr) {
        shmdt(block());
        SetBlock(nullptr);
    }
    if (m_shmId >= 0 && NobodyAttached(m_shmId) && OwnedByUsAlone(m_shmId)) shmctl(m_shmId, IPC_RMID, nullptr);
    m_shmId = -1;
    if (m_semaphore != SEM_FAILED) sem_close(m_semaphore);
    m_semaphore = SEM_FAILED;
    m_hasIdentifier = false;
}

int32_t LcSharedSegment::LcdLock() {
    if (block() == nullptr || !m_hasIdentifier) return 0;
    int32_t& depth = Depth();
    if (depth > 0) return ++depth;
    if (!WaitForSemaphore()) {
        depth = 0;
        return 0;
    }
    m_lockTime = GetSystemTicks();
    depth = 1;
    return 1;
}

int32_t LcSharedSegment::LcdUnlock() {
    if (!m_hasIdentifier) return 0;
    int32_t& depth = Depth();
    if (depth <= 0) return 0;  // not held: posting would let two holders in
    if (depth >= 2) {
        --depth;
    } else {
        if (m_semaphore != SEM_FAILED) sem_post(m_semaphore);
        depth = 0;
    }
    return depth;
}
