#pragma once

#include <cstdint>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "core/filestream/MemoryDataSource.h"
#include "core/mp4/MP4Demuxer.h"

inline std::string ReadTestFile(const std::string& name) {
    std::ifstream in(std::string(MP4_TEST_DATA) + "/" + name, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// A memory source holding bytes.
inline std::unique_ptr<MemoryDataSource> SourceOf(const std::string& bytes) {
    auto source = std::make_unique<MemoryDataSource>();
    source->Open();
    source->Write(bytes.data(), static_cast<int64_t>(bytes.size()));
    return source;
}

// Parses at top level with the file length given (-1: unknown).
inline bool ParseBytes(MP4Demuxer& demuxer, const std::string& bytes, int64_t fileLength) {
    static const volatile uint8_t kNoAbort = 0;
    auto source = SourceOf(bytes);
    return demuxer.Parse(source.get(), &kNoAbort, fileLength, -1);
}
