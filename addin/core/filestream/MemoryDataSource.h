#pragma once

#include <cstdint>

#include "core/filestream/MediaDataSource.h"

// Media data kept in memory in 256 KiB chunks, allocated on first write and never moved; at most
// 16384 chunks (4 GiB). A write that would go beyond fails and changes nothing. The operations
// take no lock: callers hold it through BeginAccess.
class MemoryDataSource : public MediaDataSource {
public:
    static constexpr int64_t kChunkSize = 0x40000;
    static constexpr int64_t kChunkCount = 16384;
    static constexpr int64_t kCapacity = kChunkSize * kChunkCount;

    MemoryDataSource() = default;
    ~MemoryDataSource() override;

    bool Open() override;
    bool Seek(int64_t offset, int32_t origin, int64_t& newPosition) override;
    bool Read(void* dst, int64_t count, int64_t& bytesRead) override;
    bool Write(const void* src, int64_t count) override;
    bool Tell(int64_t& position) override;
    bool GetLength(int64_t& length) override;
    bool IsOpen() override { return m_open; }

private:
    uint8_t* m_chunks[kChunkCount] = {};
    int64_t m_length = 0;
    int64_t m_position = 0;
    bool m_open = false;
};
