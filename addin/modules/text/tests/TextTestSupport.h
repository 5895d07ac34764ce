// What the text library's tests share: host operations over malloc that count blocks and can be
// told to fail, a byte writer, and a builder of small sfnt fonts from table bytes.
#pragma once

#include "modules/text/Skelv.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <tuple>
#include <vector>

struct CountingHost {
    SkelvHostOps ops{};
    int64_t live = 0;
    int64_t allocations = 0;
    int64_t failAt = -1;  // the allocation number (from 0) that returns null; -1 never
    int32_t options[4] = {1, 1, 1, 1};

    CountingHost() {
        ops.Allocate = [](SkelvHostOps* o, uint64_t size) -> void* {
            auto* self = reinterpret_cast<CountingHost*>(o);
            if (self->allocations++ == self->failAt) return nullptr;
            ++self->live;
            return std::malloc(size ? size : 1);
        };
        ops.Reallocate = [](SkelvHostOps* o, void* block, uint64_t size) -> void* {
            auto* self = reinterpret_cast<CountingHost*>(o);
            if (self->allocations++ == self->failAt) return nullptr;
            if (!block) ++self->live;
            return std::realloc(block, size ? size : 1);
        };
        ops.Free = [](SkelvHostOps* o, void* block) {
            auto* self = reinterpret_cast<CountingHost*>(o);
            if (!block) return;
            --self->live;
            std::free(block);
        };
        ops.GetOption = [](SkelvHostOps* o, int32_t option) -> int32_t {
            return reinterpret_cast<CountingHost*>(o)->options[option & 3];
        };
    }
};

struct Bytes {
    std::vector<uint8_t> data;
    Bytes& u8(uint32_t v) {
        data.push_back(uint8_t(v));
        return *this;
    }
    Bytes& u16(uint32_t v) { return u8(v >> 8).u8(v); }
    Bytes& s16(int32_t v) { return u16(uint32_t(v) & 0xFFFF); }
    Bytes& u24(uint32_t v) { return u8(v >> 16).u16(v & 0xFFFF); }
    Bytes& u32(uint32_t v) { return u16(v >> 16).u16(v & 0xFFFF); }
    Bytes& tag(const char* t) { return u8(uint8_t(t[0])).u8(uint8_t(t[1])).u8(uint8_t(t[2])).u8(uint8_t(t[3])); }
    Bytes& zeros(size_t n) {
        data.insert(data.end(), n, 0);
        return *this;
    }
    Bytes& append(const std::vector<uint8_t>& more) {
        data.insert(data.end(), more.begin(), more.end());
        return *this;
    }
    size_t size() const { return data.size(); }
    void put16(size_t at, uint32_t v) {
        data[at] = uint8_t(v >> 8);
        data[at + 1] = uint8_t(v);
    }
};

// Tables by tag; font() lays them out behind one table directory (offset 0, sorted by tag).
struct SfntBuilder {
    std::map<std::string, std::vector<uint8_t>> tables;
    uint32_t signature = 0x00010000;

    std::vector<uint8_t> font(uint32_t base = 0) const {
        Bytes out;
        out.u32(signature).u16(uint32_t(tables.size())).u16(0).u16(0).u16(0);
        uint32_t offset = base + 12 + 16 * uint32_t(tables.size());
        for (const auto& [t, bytes] : tables) {
            out.tag(t.c_str()).u32(0).u32(offset).u32(uint32_t(bytes.size()));
            offset += (uint32_t(bytes.size()) + 3) & ~3u;
        }
        for (const auto& [t, bytes] : tables) {
            out.append(bytes);
            while (out.size() % 4) out.u8(0);
        }
        return out.data;
    }
};

// Small tables with the fields the library reads.
inline std::vector<uint8_t> headTable(uint32_t unitsPerEm, uint32_t macStyle = 0, int16_t indexToLoc = 0,
                                      uint32_t flags = 3) {
    Bytes b;
    b.u16(1).u16(0).u32(0x00010000).u32(0).u32(0x5F0F3CF5).u16(flags).u16(unitsPerEm).zeros(16);
    b.s16(0).s16(-200).s16(1000).s16(800).u16(macStyle).u16(8).s16(2).s16(indexToLoc).s16(0);
    return b.data;
}

inline std::vector<uint8_t> hheaTable(int32_t ascender, int32_t descender, int32_t lineGap, uint32_t longCount) {
    Bytes b;
    b.u16(1).u16(0).s16(ascender).s16(descender).s16(lineGap).zeros(24).u16(longCount);
    return b.data;
}

inline std::vector<uint8_t> os2Table(int32_t typoAscender, int32_t typoDescender, int32_t typoLineGap,
                                     uint32_t contrast = 0, uint32_t version = 4) {
    Bytes b;
    b.u16(version).s16(500).u16(400).u16(5).u16(0);
    for (int i = 0; i < 8; ++i) b.s16(100 + i);       // subscript, superscript
    b.s16(50).s16(250).s16(0);                        // strikeout size, position, family class
    b.u8(2).u8(0).u8(0).u8(0).u8(contrast).zeros(5);  // PANOSE: the fifth digit is the contrast
    b.zeros(16).tag("TEST").u16(0x40).u16(0x20).u16(0x7E);
    b.s16(typoAscender).s16(typoDescender).s16(typoLineGap).u16(900).u16(300);
    b.zeros(8).s16(500).s16(700).u16(0).u16(32).u16(0);
    return b.data;
}

// A format 4 subtable from (start, end, delta) segments; the final 0xFFFF segment is added.
inline std::vector<uint8_t> format4(std::vector<std::array<int32_t, 3>> segments) {
    segments.push_back({0xFFFF, 0xFFFF, 1});
    uint32_t n = uint32_t(segments.size());
    Bytes b;
    b.u16(4).u16(16 + 8 * n).u16(0).u16(2 * n).u16(0).u16(0).u16(0);
    for (auto& s : segments) b.u16(uint32_t(s[1]));
    b.u16(0);
    for (auto& s : segments) b.u16(uint32_t(s[0]));
    for (auto& s : segments) b.s16(int16_t(s[2]));
    for (size_t i = 0; i < n; ++i) b.u16(0);
    return b.data;
}

// A cmap of (platform, encoding, subtable) records.
inline std::vector<uint8_t> cmapTable(const std::vector<std::tuple<uint32_t, uint32_t, std::vector<uint8_t>>>& recs) {
    Bytes b;
    b.u16(0).u16(uint32_t(recs.size()));
    uint32_t offset = 4 + 8 * uint32_t(recs.size());
    for (auto& [p, e, sub] : recs) {
        b.u16(p).u16(e).u32(offset);
        offset += uint32_t(sub.size());
    }
    for (auto& r : recs) b.append(std::get<2>(r));
    return b.data;
}

inline std::string dataPath(const std::string& name) {
    const char* dir = std::getenv("QUENTH_TEST_DATA");
    return std::string(dir ? dir : "data") + "/" + name;
}
