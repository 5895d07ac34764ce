#pragma once

#include <cstddef>
#include <cstdint>

#include "core/lcexchangedata/LcExchange.h"

// The name-table and message-slot operations on a mapped block. The block is shared with other
// processes, so its contents are hostile: every walk stays inside the block, lengths are checked
// before use, and a block that cannot be read safely answers "nothing there". The lock, its time
// and the time-out belong to the class that maps the block.
class LcExchangeData : public virtual LcExchange {
public:
    static constexpr size_t kBlockSize = 64528;
    static constexpr size_t kValidityOffset = 0;
    static constexpr size_t kInitialisedOffset = 4;
    static constexpr size_t kTimeStampOffset = 8;
    static constexpr size_t kLengthOffset = 12;
    static constexpr size_t kMessageOffset = 16;
    static constexpr size_t kMaxMessageBytes = 40960;
    static constexpr size_t kTableOffset = kMessageOffset + kMaxMessageBytes;
    static constexpr size_t kTargetNameBuffer = 1024;
    static constexpr uint32_t kMessageTimeoutTicks = 300;

    int32_t LcdGetConnectionVersion(const char* name, int32_t searcherSandbox) override;
    bool LcdRemoveConnection(const char* name, int32_t searcherSandbox) override;
    bool LcdTryAddConnection(const char* name, int32_t searcherSandbox, int32_t listenerSandbox,
                             char versionChar) override;
    bool LcdGetMessageTargetName(char* buffer, size_t size) override;
    int32_t LcdTryWriteMessage(const uint8_t* bytes, int32_t length, int32_t senderDwzVersion, int32_t expectedVersion,
                               int32_t senderSandbox) override;
    bool LcdClearMessage() override;
    bool LcdExpireStaleMessage() override;
    bool LcdGetMessage(const uint8_t** bytes, int32_t* length) override;

    // Lays out a fresh block: valid, initialised, no message, an empty name table.
    static void InitialiseBlock(uint8_t* block);

protected:
    void SetBlock(uint8_t* block) { m_block = block; }
    uint8_t* block() const { return m_block; }

private:
    // Where the entry of that name visible to the searcher starts, or the table's closing NUL
    // (where a new entry goes); false when the table has no closing NUL inside the block.
    bool FindEntry(const char* name, int32_t searcherSandbox, size_t* at, bool* found) const;
    // The end of the NUL-terminated string at `at`, or kBlockSize when it runs off the block.
    size_t StringEnd(size_t at) const;
    // Data another process wrote that the block cannot hold: traced, and false.
    static bool Refuse(const char* what);
    bool TargetNameLocked(char* buffer, size_t size);
    int32_t MessageLength() const;
    void ClearSlot();

    uint8_t* m_block = nullptr;
};
