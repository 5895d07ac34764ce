// Runs every table and slot operation on a block whose header, message or name table another
// process filled with arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/lcexchangedata/LcExchangeData.h"
#include "platform/PlayerTrace.h"

namespace {

class FuzzExchange : public LcExchangeData {
public:
    explicit FuzzExchange(uint8_t* block) { SetBlock(block); }
    int32_t LcdLock() override { return ++m_depth; }
    int32_t LcdUnlock() override { return --m_depth; }
    uint32_t LcdGetLockTime() override { return m_time; }
    uint32_t LcdGetMessageTimeout() override { return kMessageTimeoutTicks; }
    void LcdDestroy() override {}
    uint32_t m_time = 0;
    int32_t m_depth = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = (SetPlayerTraceObserver([](const char*) {}), true);
    (void)quiet;
    if (size < 2) return 0;
    // The first byte says where the rest goes: bit 0 the name table, else the header and message;
    // bit 1 leaves the block's other bytes non-zero.
    const uint8_t mode = data[0];
    std::vector<uint8_t> block(LcExchangeData::kBlockSize, (mode & 2) != 0 ? 0x41 : 0);
    LcExchangeData::InitialiseBlock(block.data());
    const size_t offset = (mode & 1) != 0 ? LcExchangeData::kTableOffset : LcExchangeData::kTimeStampOffset;
    std::memcpy(block.data() + offset, data + 1, std::min(size - 1, block.size() - offset));
    FuzzExchange exchange(block.data());
    exchange.m_time = mode * 7u;
    static const char* const kNames[] = {"localhost:chat", "A", "localhost:talbrix", "AAAAAAAA"};
    for (const char* name : kNames) {
        for (int32_t sandbox = 0; sandbox < 4; ++sandbox) {
            (void)exchange.LcdGetConnectionVersion(name, sandbox);
            (void)exchange.LcdTryAddConnection(name, sandbox, sandbox, '4');
        }
    }
    char target[LcExchangeData::kTargetNameBuffer];
    (void)exchange.LcdGetMessageTargetName(target, sizeof target);
    const uint8_t* bytes = nullptr;
    int32_t length = 0;
    if (exchange.LcdGetMessage(&bytes, &length)) {
        volatile uint8_t last = bytes[length - 1];
        (void)last;
    }
    (void)exchange.LcdExpireStaleMessage();
    const uint8_t message[] = {0x02, 0x00, 0x01, 'A', 0x05};
    (void)exchange.LcdTryWriteMessage(message, sizeof message, mode, 4, mode & 3);
    for (const char* name : kNames) (void)exchange.LcdRemoveConnection(name, 3);
    if (exchange.m_depth != 0) __builtin_trap();
    return 0;
}
