#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "media/boxes/BoxReader.h"
#include "media/boxes/Z4VException.h"
#include "media/boxes/testing/MemoryMediaFile.h"

namespace boxtest {

using namespace vlnr::z4v;

inline std::string U16(uint32_t v) { return {char(v >> 8), char(v)}; }
inline std::string U32(uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }
inline std::string U64(uint64_t v) { return U32(uint32_t(v >> 32)) + U32(uint32_t(v)); }
inline std::string Raw(const char* type, const std::string& payload) {
    return U32(uint32_t(8 + payload.size())) + type + payload;
}
// A full box: version and flags ahead of the payload.
inline std::string Full(const char* type, uint8_t version, uint32_t flags, const std::string& payload) {
    return Raw(type, U32((uint32_t{version} << 24) | flags) + payload);
}
inline uint32_t At32(const std::string& s, size_t at) {
    return (uint32_t(uint8_t(s[at])) << 24) | (uint32_t(uint8_t(s[at + 1])) << 16) |
           (uint32_t(uint8_t(s[at + 2])) << 8) | uint8_t(s[at + 3]);
}
inline uint64_t At64(const std::string& s, size_t at) { return (uint64_t{At32(s, at)} << 32) | At32(s, at + 4); }

struct Warnings {
    std::vector<uint32_t> codes;
    int answer = 1;
    static int Record(void* self, uint32_t code) {
        auto* w = static_cast<Warnings*>(self);
        w->codes.push_back(code);
        return w->answer;
    }
};

// One box read from bytes (structure and content, no child rules) over its own file.
struct ReadOne {
    MemoryMediaFile file;
    MediaFileStream stream{&file};
    std::unique_ptr<Box, void (*)(Box*)> box{nullptr, &Box::destroy};
    uint32_t error = 0;

    explicit ReadOne(const std::string& bytes, Warnings* warnings = nullptr) : file(bytes) {
        if (warnings != nullptr) stream.warning = {warnings, &Warnings::Record};
        try {
            BoxReader reader(&stream, nullptr, nullptr);
            box.reset(reader.readNextBox());
            if (!box) return;
            reader.readTree(box.get());
            Box::readContent(box.get(), nullptr, false);
        } catch (const Exception& e) {
            error = e.code();
        }
    }
    template <typename T>
    T* as() const {
        return dynamic_cast<T*>(box.get());
    }
};

// The code a call raises, or 0.
template <typename F>
uint32_t CodeOf(F&& f) {
    try {
        f();
    } catch (const Exception& e) {
        return e.code();
    }
    return 0;
}

}  // namespace boxtest
