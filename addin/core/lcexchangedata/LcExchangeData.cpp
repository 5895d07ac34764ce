#include "core/lcexchangedata/LcExchangeData.h"

#include <strings.h>

#include <cstring>

#include "platform/PlayerTrace.h"

namespace {

constexpr uint8_t kAmfString = 0x02;
constexpr uint8_t kAmfLongString = 0x0C;
constexpr size_t kShortHeader = 3;
constexpr size_t kLongHeader = 5;
// Bytes an entry takes besides its name: NUL, "::v", NUL, "::s", NUL and the new closing NUL.
constexpr size_t kEntryOverhead = 10;
constexpr int32_t kFirstDwzWithVersionCheck = 9;
constexpr int32_t kFirstDwzClearingRefused = 11;
constexpr int32_t kLocalWithFile = 1;
constexpr int32_t kRemote = 0;
constexpr int32_t kLocalWithNetwork = 2;
const char kTakenOverName[] = "localhost:talbrix";

uint32_t LoadWord(const uint8_t* at) {
    uint32_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

void StoreWord(uint8_t* at, uint32_t value) { std::memcpy(at, &value, sizeof value); }

// Holds the block's lock for one operation (the lock nests, so operations may call each other).
class LockScope {
public:
    explicit LockScope(LcExchange* exchange) : m_exchange(exchange), m_held(exchange->LcdLock() > 0) {}
    ~LockScope() {
        if (m_held) m_exchange->LcdUnlock();
    }
    LockScope(const LockScope&) = delete;
    LockScope& operator=(const LockScope&) = delete;
    bool held() const { return m_held; }

private:
    LcExchange* m_exchange;
    bool m_held;
};

}  // namespace

void LcExchangeData::InitialiseBlock(uint8_t* block) {
    StoreWord(block + kValidityOffset, 1);
    StoreWord(block + kInitialisedOffset, 1);
    StoreWord(block + kTimeStampOffset, 0);
    StoreWord(block + kLengthOffset, 0);
    block[kTableOffset] = 0;
}

bool LcExchangeData::Refuse(const char* what) {
    PlayerTrace("Warning: local connection block refused: %s\n", what);
    return false;
}

size_t LcExchangeData::StringEnd(size_t at) const {
    if (at >= kBlockSize) return kBlockSize;
    const void* nul = std::memchr(m_block + at, 0, kBlockSize - at);
    return nul == nullptr ? kBlockSize : static_cast<size_t>(static_cast<const uint8_t*>(nul) - m_block);
}

bool LcExchangeData::FindEntry(const char* name, int32_t searcherSandbox, size_t* at, bool* found) const {
    auto isTag = [this](size_t p) { return p + 1 < kBlockSize && m_block[p] == ':' && m_block[p + 1] == ':'; };
    size_t p = kTableOffset;
    for (;;) {
        if (p >= kBlockSize) return false;
        if (m_block[p] == 0) {
            *at = p;
            *found = false;
            return true;
        }
        const size_t end = StringEnd(p);
        if (end >= kBlockSize) return false;
        if (strcasecmp(name, reinterpret_cast<const char*>(m_block + p)) == 0) {
            const size_t second = end + 1;
            if (!isTag(second)) {
                *at = p;
                *found = true;
                return true;
            }
            const size_t secondEnd = StringEnd(second);
            if (secondEnd >= kBlockSize) return false;
            if (secondEnd != second + 3) return Refuse("a version tag of another length");
            const size_t third = secondEnd + 1;
            if (!isTag(third)) {
                *at = p;
                *found = true;
                return true;
            }
            const uint8_t sandbox = third + 2 < kBlockSize ? m_block[third + 2] : 0;
            if (third + 3 >= kBlockSize || m_block[third + 3] != 0) return Refuse("a sandbox tag of another length");
            bool passOver = false;
            if (searcherSandbox == kLocalWithFile)
                passOver = sandbox == '1' || sandbox == '3';
            else if (searcherSandbox == kRemote || searcherSandbox == kLocalWithNetwork)
                passOver = sandbox == '2';
            if (!passOver) {
                *at = p;
                *found = true;
                return true;
            }
        }
        p = end + 1;
    }
}

int32_t LcExchangeData::LcdGetConnectionVersion(const char* name, int32_t searcherSandbox) {
    LockScope lock(this);
    if (!lock.held() || m_block == nullptr || name == nullptr) return 0;
    size_t at = 0;
    bool found = false;
    if (!FindEntry(name, searcherSandbox, &at, &found) || !found) return 0;
    const size_t tag = StringEnd(at) + 1;
    if (tag + 2 >= kBlockSize || m_block[tag] != ':' || m_block[tag + 1] != ':') return 1;
    const int32_t version = m_block[tag + 2] - '0';
    // Tagged entries are written from version 2 on.
    if (version < 2) return Refuse("a version tag below 2"), 0;
    return version;
}

bool LcExchangeData::LcdRemoveConnection(const char* name, int32_t searcherSandbox) {
    LockScope lock(this);
    if (!lock.held() || m_block == nullptr || name == nullptr) return false;
    size_t at = 0;
    bool found = false;
    if (!FindEntry(name, searcherSandbox, &at, &found) || !found) return false;
    size_t end = StringEnd(at) + 1;
    for (int tags = 0; tags < 2 && end + 1 < kBlockSize && m_block[end] == ':' && m_block[end + 1] == ':'; ++tags)
        end = StringEnd(end) + 1;
    // The table's closing NUL: found above, so it lies inside the block.
    size_t close = end;
    while (close < kBlockSize && m_block[close] != 0) close = StringEnd(close) + 1;
    if (close >= kBlockSize || end > close) return false;
    std::memmove(m_block + at, m_block + end, close + 1 - end);
    return true;
}

bool LcExchangeData::LcdTryAddConnection(const char* name, int32_t searcherSandbox, int32_t listenerSandbox,
                                         char versionChar) {
    LockScope lock(this);
    if (!lock.held() || m_block == nullptr || name == nullptr) return false;
    size_t at = 0;
    bool found = false;
    if (!FindEntry(name, searcherSandbox, &at, &found)) return false;
    if (found && strcasecmp(reinterpret_cast<const char*>(m_block + at), kTakenOverName) == 0) {
        PlayerTrace("LcdTryAddConnection() removing mystery localhost:talbrix connection\n");
        LcdRemoveConnection(name, searcherSandbox);
        if (!FindEntry(name, searcherSandbox, &at, &found)) return false;
    }
    if (found) return false;
    const size_t length = std::strlen(name);
    if (length == 0 || length + kEntryOverhead > kBlockSize - at) return false;
    uint8_t* p = m_block + at;
    std::memcpy(p, name, length + 1);
    p += length + 1;
    const char tags[] = {':', ':', versionChar, 0, ':', ':', static_cast<char>('1' + listenerSandbox), 0, 0};
    std::memcpy(p, tags, sizeof tags);
    return true;
}

int32_t LcExchangeData::MessageLength() const { return static_cast<int32_t>(LoadWord(m_block + kLengthOffset)); }

void LcExchangeData::ClearSlot() {
    StoreWord(m_block + kTimeStampOffset, 0);
    StoreWord(m_block + kLengthOffset, 0);
}

bool LcExchangeData::TargetNameLocked(char* buffer, size_t size) {
    const int32_t length = MessageLength();
    if (length < 2 || static_cast<size_t>(length) > kMaxMessageBytes || buffer == nullptr) return false;
    const uint8_t* message = m_block + kMessageOffset;
    size_t header;
    uint64_t nameLength;
    if (message[0] == kAmfString) {
        header = kShortHeader;
        nameLength = (uint64_t{message[1]} << 8) | message[2];
    } else if (message[0] == kAmfLongString) {
        header = kLongHeader;
        if (static_cast<size_t>(length) < header) return false;
        nameLength =
            (uint64_t{message[1]} << 24) | (uint64_t{message[2]} << 16) | (uint64_t{message[3]} << 8) | message[4];
    } else {
        return false;
    }
    if (header + nameLength > static_cast<uint64_t>(length)) return Refuse("a target name past the message");
    if (nameLength == 0xFFFFFFFFu || nameLength + 1 > size) return Refuse("a target name too long");
    std::memcpy(buffer, message + header, nameLength);
    buffer[nameLength] = 0;
    return true;
}

bool LcExchangeData::LcdGetMessageTargetName(char* buffer, size_t size) {
    LockScope lock(this);
    if (!lock.held() || m_block == nullptr) return false;
    return TargetNameLocked(buffer, size);
}

int32_t LcExchangeData::LcdTryWriteMessage(const uint8_t* bytes, int32_t length, int32_t senderDwzVersion,
                                           int32_t expectedVersion, int32_t senderSandbox) {
    LockScope lock(this);
    if (!lock.held() || m_block == nullptr || MessageLength() != 0) return kNotWritten;
    // A message the slot cannot carry can never be written: refuse it rather than retry for ever.
    if (bytes == nullptr || length <= 0 || static_cast<size_t>(length) > kMaxMessageBytes) return kRefused;
    StoreWord(m_block + kTimeStampOffset, LcdGetLockTime());
    StoreWord(m_block + kLengthOffset, static_cast<uint32_t>(length));
    std::memcpy(m_block + kMessageOffset, bytes, static_cast<size_t>(length));
    char target[kTargetNameBuffer];
    if (!TargetNameLocked(target, sizeof target)) return kWritten;
    const int32_t version = LcdGetConnectionVersion(target, senderSandbox);
    if (version == 0) {
        ClearSlot();
        return kRefused;
    }
    if (version != expectedVersion && senderDwzVersion >= kFirstDwzWithVersionCheck) {
        if (senderDwzVersion >= kFirstDwzClearingRefused) ClearSlot();
        return kRefused;
    }
    return kWritten;
}

bool LcExchangeData::LcdClearMessage() {
    LockScope lock(this);
    if (!lock.held() || m_block == nullptr) return false;
    ClearSlot();
    return true;
}

bool LcExchangeData::LcdExpireStaleMessage() {
    LockScope lock(this);
    if (!lock.held() || m_block == nullptr) return false;
    const int32_t length = MessageLength();
    if (length == 0) return false;
    // A length no writer of ours produces: the slot holds garbage, and nobody could take it.
    if (length < 0 || static_cast<size_t>(length) > kMaxMessageBytes) {
        ClearSlot();
        return true;
    }
    const auto age = static_cast<int32_t>(LcdGetLockTime() - LoadWord(m_block + kTimeStampOffset));
    if (age <= static_cast<int32_t>(LcdGetMessageTimeout())) return false;
    char target[kTargetNameBuffer];
    if (TargetNameLocked(target, sizeof target)) {
        // Each removal shrinks the table, so this ends; the bound only guards against surprises.
        for (size_t i = 0; i < kBlockSize && LcdRemoveConnection(target, kSeesEverything); ++i) {
        }
    }
    ClearSlot();
    return true;
}

bool LcExchangeData::LcdGetMessage(const uint8_t** bytes, int32_t* length) {
    *bytes = nullptr;
    *length = 0;
    LockScope lock(this);
    if (!lock.held() || m_block == nullptr) return false;
    const int32_t stored = MessageLength();
    if (stored <= 0 || static_cast<size_t>(stored) > kMaxMessageBytes) return false;
    *bytes = m_block + kMessageOffset;
    *length = stored;
    return true;
}
