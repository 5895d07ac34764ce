#pragma once

#include <cstddef>
#include <cstdint>

// The block that carries local-connection messages between players, as the manager sees it: a
// name table of listeners and one message slot, under one lock that nests per thread.
class LcExchange {
public:
    // Results of LcdTryWriteMessage.
    static constexpr int32_t kNotWritten = 0;  // the slot is busy or the lock failed: retry later
    static constexpr int32_t kWritten = 1;
    static constexpr int32_t kRefused = 2;  // no listener, or one of another version

    // Searcher values of the name table: the sandbox types, and kSeesEverything for expiry.
    static constexpr int32_t kSeesEverything = 3;

    virtual ~LcExchange() = default;
    // The calling thread's new lock depth: above 0 when held, 0 when the lock could not be taken.
    virtual int32_t LcdLock() = 0;
    virtual int32_t LcdUnlock() = 0;
    virtual uint32_t LcdGetLockTime() = 0;
    virtual int32_t LcdGetConnectionVersion(const char* name, int32_t searcherSandbox) = 0;
    virtual bool LcdRemoveConnection(const char* name, int32_t searcherSandbox) = 0;
    virtual bool LcdTryAddConnection(const char* name, int32_t searcherSandbox, int32_t listenerSandbox,
                                     char versionChar) = 0;
    virtual bool LcdGetMessageTargetName(char* buffer, size_t size) = 0;
    virtual int32_t LcdTryWriteMessage(const uint8_t* bytes, int32_t length, int32_t senderDwzVersion,
                                       int32_t expectedVersion, int32_t senderSandbox) = 0;
    virtual bool LcdClearMessage() = 0;
    virtual bool LcdExpireStaleMessage() = 0;
    virtual uint32_t LcdGetMessageTimeout() = 0;
    // The pending message inside the block, valid while the caller holds the lock.
    virtual bool LcdGetMessage(const uint8_t** bytes, int32_t* length) = 0;
    virtual void LcdDestroy() = 0;
};
