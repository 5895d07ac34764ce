#pragma once

#include <cstdint>
#include <string>

#include "media/boxes/ByteStream.h"

// A file in memory for the box library's tests and fuzz targets.
class MemoryMediaFile : public vlnr::z4v::MediaFile {
public:
    explicit MemoryMediaFile(std::string bytes = {}) : m_bytes(std::move(bytes)) {}
    bool open() override { return true; }
    void close() override {}
    uint64_t read(void* buffer, uint64_t length) override;
    bool seek(int64_t offset, int32_t origin) override;
    uint64_t tell() override { return m_at; }
    uint64_t write(const void* buffer, uint64_t length) override;
    void clearFrom(uint64_t offset) override;
    const std::string& bytes() const { return m_bytes; }

private:
    std::string m_bytes;
    uint64_t m_at = 0;
};
