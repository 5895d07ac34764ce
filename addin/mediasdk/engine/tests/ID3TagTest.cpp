#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "mediasdk/engine/IdHashTable.h"
#include "mediasdk/engine/utilities/ID3Tag.h"

using namespace mediasdk;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes tag(uint8_t version, const Bytes& frames, uint8_t flags = 0, uint32_t padding = 0) {
    const uint32_t size = uint32_t(frames.size()) + padding;
    Bytes out = {'I',
                 'D',
                 '3',
                 version,
                 0,
                 flags,
                 uint8_t(size >> 21 & 0x7F),
                 uint8_t(size >> 14 & 0x7F),
                 uint8_t(size >> 7 & 0x7F),
                 uint8_t(size & 0x7F)};
    out.insert(out.end(), frames.begin(), frames.end());
    out.resize(out.size() + padding, 0);
    return out;
}

Bytes frame(const char* id, const Bytes& body, uint32_t declared = UINT32_MAX) {
    const uint32_t n = declared == UINT32_MAX ? uint32_t(body.size()) : declared;
    Bytes out(id, id + 4);
    for (int shift : {24, 16, 8, 0}) out.push_back(uint8_t(n >> shift));  // below 128: v3 and v4 agree
    out.push_back(0);
    out.push_back(0);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

Bytes text(uint8_t encoding, const std::string& s) {
    Bytes out = {encoding};
    out.insert(out.end(), s.begin(), s.end());
    return out;
}

// Every stored pair, trailing terminators dropped as a reader of the text would.
std::map<std::string, std::string> pairs(const IdHashTable& table) {
    std::map<std::string, std::string> out;
    for (int32_t i = 0; const uint8_t* e = table.entryAt(i); ++i) {
        const kernel::UTF8String* k = IdHashTable::entryKey(e);
        const kernel::UTF8String* v = IdHashTable::entryValue(e);
        std::string value(reinterpret_cast<const char*>(v->data()), size_t(v->length()));
        while (!value.empty() && value.back() == '\0') value.pop_back();
        out[std::string(reinterpret_cast<const char*>(k->data()), size_t(k->length()))] = value;
    }
    return out;
}

struct Table {
    Table() { EXPECT_TRUE(t.init(4, IdHashTable::kStringEntrySize)); }
    ~Table() {
        t.freeStrings();
        t.destroy();
    }
    IdHashTable t;
};

}  // namespace

TEST(ID3Tag, HeaderAndFrameEdges) {
    struct Case {
        const char* what;
        Bytes data;
        int32_t result;
        std::map<std::string, std::string> stored;
    };
    const Case cases[] = {
        {"version 2", tag(2, {}), kID3IncompatibleVersion, {}},
        {"size byte 0x80", [] { Bytes b = tag(3, {}); b[7] = 0x80; return b; }(), kID3ParseError, {}},
        {"empty tag", tag(4, {}), kID3Ok, {}},
        {"too short", Bytes{'I', 'D', '3', 3, 0, 0, 0, 0, 0}, kID3ParseError, {}},
        {"not ID3", Bytes{'I', 'D', '4', 3, 0, 0, 0, 0, 0, 0}, kID3ParseError, {}},
        {"TXXX described", tag(3, frame("TXXX", text(0, std::string("ab\0c", 4)))), kID3Ok, {{"TXXXab", "c"}}},
        {"TXXX without terminator", tag(3, frame("TXXX", text(0, "abc"))), kID3ParseError, {}},
        {"cut frame", tag(4, frame("TIT2", text(3, "hello"), 40)), kID3ParseError, {{"TIT2", "hello"}}},
        {"encoding byte only", tag(3, frame("TIT2", {0})), kID3ParseError, {}},
        {"no encoding byte", tag(3, frame("PRIV", text(0x41, "bc"))), kID3Ok, {{"PRIV", "Abc"}}},
        {"padding", tag(3, frame("TIT2", text(0, "x")), 0, 300), kID3Ok, {{"TIT2", "x"}}},
        {"UTF-16BE", tag(4, frame("TPE1", {2, 0, 'h', 0x00, 0xE9})), kID3Ok, {{"TPE1", "h\xC3\xA9"}}},
        {"UTF-16 little-endian mark", tag(3, frame("TALB", {1, 0xFF, 0xFE, 'o', 0, 'k', 0})), kID3Ok, {{"TALB", "ok"}}},
        {"frame header cut", [] { Bytes b = tag(3, frame("TIT2", text(0, "x"))); b.push_back('T'); b[9] += 1; return b; }(),
         kID3ParseError, {{"TIT2", "x"}}},
        {"v4 extended header", tag(4, [] { Bytes b = {0, 0, 0, 6, 1, 0}; Bytes f = frame("TIT2", text(0, "y")); b.insert(b.end(), f.begin(), f.end()); return b; }(), 0x40),
         kID3Ok, {{"TIT2", "y"}}},
        {"v3 extended header", tag(3, [] { Bytes b = {0, 0, 0, 6, 0, 0, 0, 0, 0, 0}; Bytes f = frame("TIT2", text(0, "z")); b.insert(b.end(), f.begin(), f.end()); return b; }(), 0x40),
         kID3Ok, {{"TIT2", "z"}}},
        {"extended header past the end", tag(3, {0, 0, 0, 90, 0, 0}, 0x40), kID3ParseError, {}},
        {"v4 extended size not sync-safe", tag(4, {0x80, 0, 0, 6, 0, 0}, 0x40), kID3ExtendedHeaderError, {}},
    };
    for (const Case& c : cases) {
        Table table;
        EXPECT_EQ(parseID3Tag(&table.t, c.data.data(), int32_t(c.data.size())), c.result) << c.what;
        EXPECT_EQ(pairs(table.t), c.stored) << c.what;
    }
}

// Tags written by ffmpeg (and mutagen for WXXX) read as mutagen reads them.
TEST(ID3Tag, ReadsWhatMutagenReads) {
    const std::string dir = ENGINE_TEST_DATA "/id3/";
    for (const char* name : {"ffmpeg_v23.id3", "ffmpeg_v24.id3", "mutagen_v23.id3"}) {
        std::ifstream in(dir + name, std::ios::binary);
        ASSERT_TRUE(in) << name;
        const Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        Table table;
        EXPECT_EQ(parseID3Tag(&table.t, data.data(), int32_t(data.size())), kID3Ok) << name;

        const std::string command = "/usr/bin/python3 " ENGINE_TEST_SOURCE "/id3_mutagen_dump.py " + dir + name;
        FILE* pipe = popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string out;
        char chunk[512];
        for (size_t n; (n = fread(chunk, 1, sizeof chunk, pipe)) > 0;) out.append(chunk, n);
        ASSERT_EQ(pclose(pipe), 0) << name << ": " << out;
        std::map<std::string, std::string> expected;
        for (size_t at = 0; at < out.size();) {
            const size_t eol = out.find('\n', at);
            const std::string line = out.substr(at, eol - at);
            const size_t tab = line.find('\t');
            expected[line.substr(0, tab)] = line.substr(tab + 1);
            at = eol == std::string::npos ? out.size() : eol + 1;
        }
        EXPECT_GE(expected.size(), 3u) << name;
        EXPECT_EQ(pairs(table.t), expected) << name;
    }
}
