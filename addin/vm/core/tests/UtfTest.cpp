// The converters against fixed cases and against independent peers: Python's strict decoder with
// surrogates let through (surrogatepass) and Node's encoder.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "Peer.h"
#include "vm/core/Utf.h"

namespace {

std::u16string decode(const std::vector<uint8_t>& bytes, bool strict, int32_t* result = nullptr) {
    int32_t n = Utf::toUtf16(bytes.data(), static_cast<int32_t>(bytes.size()), nullptr, 0, strict);
    if (result != nullptr) *result = n;
    if (n < 0) return u"<refused>";
    std::u16string out(static_cast<size_t>(n), u'\0');
    EXPECT_EQ(Utf::toUtf16(bytes.data(), static_cast<int32_t>(bytes.size()), out.data(), n, strict), n);
    return out;
}

std::vector<uint8_t> encode(const std::u16string& units) {
    int32_t n = Utf::toUtf8(units.data(), static_cast<int32_t>(units.size()), nullptr, 0);
    std::vector<uint8_t> out(static_cast<size_t>(n));
    EXPECT_EQ(Utf::toUtf8(units.data(), static_cast<int32_t>(units.size()), out.data(), n), n);
    return out;
}

// Byte strings that stress the decoder: valid forms of every length, broken ones, overlong ones,
// surrogates, values above U+10FFFF and the bytes no form starts with.
std::vector<uint8_t> randomBytes(std::mt19937& random) {
    static const std::vector<std::vector<uint8_t>> pieces = {{0x41},
                                                             {0x00},
                                                             {0x7F},
                                                             {0xC3, 0xA9},
                                                             {0xC3, 0xBF},
                                                             {0xC2, 0x80},
                                                             {0xDF, 0xBF},
                                                             {0xE2, 0x82, 0xAC},
                                                             {0xED, 0xA0, 0x80},
                                                             {0xED, 0xBF, 0xBF},
                                                             {0xEF, 0xBF, 0xBF},
                                                             {0xF0, 0x9F, 0x98, 0x80},
                                                             {0xF4, 0x8F, 0xBF, 0xBF},
                                                             {0xF4, 0x90, 0x80, 0x80},
                                                             {0xF7, 0xBF, 0xBF, 0xBF},
                                                             {0xF8, 0x88, 0x80, 0x80},
                                                             {0xC0, 0x80},
                                                             {0xC1, 0xBF},
                                                             {0xE0, 0x80, 0x80},
                                                             {0xE0, 0x9F, 0xBF},
                                                             {0xF0, 0x80, 0x80, 0x80},
                                                             {0xF0, 0x8F, 0xBF, 0xBF},
                                                             {0x80},
                                                             {0xBF},
                                                             {0xC3},
                                                             {0xE2, 0x82},
                                                             {0xF0, 0x9F, 0x98},
                                                             {0xFE},
                                                             {0xFF},
                                                             {0xFC, 0x80, 0x80, 0x80, 0x80, 0x80}};
    std::vector<uint8_t> out;
    int count = static_cast<int>(random() % 6);
    for (int i = 0; i < count; ++i) {
        if (random() % 4 == 0) {
            out.push_back(static_cast<uint8_t>(random()));
        } else {
            const auto& piece = pieces[random() % pieces.size()];
            out.insert(out.end(), piece.begin(), piece.end());
        }
    }
    return out;
}

}  // namespace

TEST(UtfTest, FixedCases) {
    struct Case {
        std::vector<uint8_t> bytes;
        std::u16string strict;
        std::u16string lenient;
    } cases[] = {
        {{0xED, 0xA0, 0x80}, u"\xD800", u"\xD800"},
        {{0xC0, 0x80}, u"<refused>", u"\x00C0\x0080"},
        {{0xF0, 0x9F, 0x98, 0x80}, u"\xD83D\xDE00", u"\xD83D\xDE00"},
        {{0x80}, u"<refused>", u"\x0080"},
        {{0xE2, 0x82}, u"<refused>", u"\x00E2\x0082"},
        // No character lies above U+10FFFF: such a form is malformed, in both modes.
        {{0xF4, 0x90, 0x80, 0x80}, u"<refused>", u"\x00F4\x0090\x0080\x0080"},
        // Lenient mode reads only the low three bits of a lead of 0xF8 or more.
        {{0xF8, 0x9F, 0x98, 0x80}, u"<refused>", u"\xD83D\xDE00"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decode(c.bytes, true), c.strict);
        EXPECT_EQ(decode(c.bytes, false), c.lenient);
    }
    EXPECT_EQ(encode(u"A\xD800"
                     u"B"),
              (std::vector<uint8_t>{0x41, 0xEF, 0xBF, 0xBD, 0x42}));
    EXPECT_EQ(encode(u"A\xD83D"), (std::vector<uint8_t>{0x41, 0xEF, 0xBF, 0xBD}));
    EXPECT_EQ(encode(u"\xDE00\xD83D"), (std::vector<uint8_t>{0xEF, 0xBF, 0xBD, 0xEF, 0xBF, 0xBD}));
}

TEST(UtfTest, BuffersTooSmallAreRefused) {
    const char16_t euro[] = u"\x20AC";
    uint8_t out[3];
    EXPECT_EQ(Utf::toUtf8(euro, 1, out, 2), -1);
    EXPECT_EQ(Utf::toUtf8(euro, 1, out, 3), 3);
    const uint8_t pair[] = {0xF0, 0x9F, 0x98, 0x80};
    char16_t units[2];
    EXPECT_EQ(Utf::toUtf16(pair, 4, units, 1, true), -1);
    EXPECT_EQ(Utf::toUtf16(pair, 4, units, 2, true), 2);
}

TEST(UtfTest, SingleSequences) {
    struct Case {
        std::vector<uint8_t> bytes;
        bool longForms;
        int32_t length;
        uint32_t value;
    } cases[] = {
        {{0xF0, 0x9F, 0x98, 0x80}, false, 0, 0},
        {{0xF0, 0x9F, 0x98, 0x80}, true, 4, 0x1F600},
        {{0x41}, false, 1, 0x41},
        {{0xBF}, true, 0, 0},
        {{0xC0, 0x80}, true, 0, 0},
        {{0xE0, 0xA0, 0x80}, false, 3, 0x800},
        {{0xE2, 0x82}, false, 0, 0},
        {{0xF8, 0x88, 0x80, 0x80, 0x80}, true, 5, 0x200000},
        {{0xF8, 0x80, 0x80, 0x80, 0x80}, true, 0, 0},
        {{0xFD, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF}, true, 6, 0x7FFFFFFF},
        {{0xE2, 0x41, 0x82}, false, 0, 0},
    };
    for (const Case& c : cases) {
        uint32_t value = 0;
        EXPECT_EQ(Utf::decodeSequence(c.bytes.data(), static_cast<int32_t>(c.bytes.size()), value, c.longForms),
                  c.length);
        if (c.length != 0) {
            EXPECT_EQ(value, c.value);
            uint8_t out[6];
            ASSERT_EQ(Utf::encodeCodePoint(value, out), c.length);
            EXPECT_EQ(std::vector<uint8_t>(out, out + c.length), c.bytes);
        }
    }
    uint8_t out[6];
    EXPECT_EQ(Utf::encodeCodePoint(0x80000000u, out), 0);
}

TEST(UtfTest, StrictDecodingAgreesWithPython) {
    if (!peerAvailable("/usr/bin/python3")) GTEST_SKIP() << "no /usr/bin/python3";
    std::mt19937 random(20240601);
    std::vector<std::vector<uint8_t>> inputs;
    std::vector<std::string> lines;
    for (int i = 0; i < 4000; ++i) {
        inputs.push_back(randomBytes(random));
        lines.push_back(toHex(inputs.back().data(), inputs.back().size()));
    }
    const std::string script =
        "import sys\n"
        "for line in sys.stdin:\n"
        "    data = bytes.fromhex(line.strip())\n"
        "    try:\n"
        "        print(data.decode('utf-8', 'surrogatepass').encode('utf-16-le', 'surrogatepass').hex())\n"
        "    except UnicodeDecodeError:\n"
        "        print('refused')\n";
    std::vector<std::string> expected = runPeer("/usr/bin/python3", "", script, lines);
    ASSERT_EQ(expected.size(), inputs.size());
    for (size_t i = 0; i < inputs.size(); ++i) {
        int32_t n = 0;
        std::u16string ours = decode(inputs[i], true, &n);
        std::string got = n < 0 ? "refused" : toHex(ours.data(), ours.size() * 2);
        EXPECT_EQ(got, expected[i]) << "bytes " << lines[i];
    }
}

TEST(UtfTest, EncodingAgreesWithNode) {
    if (!peerAvailable("/usr/bin/node")) GTEST_SKIP() << "no /usr/bin/node";
    std::mt19937 random(7);
    static const char16_t special[] = {0x0,    0x41,   0x7F,   0x80,   0x7FF,  0x800,  0xD7FF,
                                       0xD800, 0xDBFF, 0xDC00, 0xDFFF, 0xE000, 0xFFFD, 0xFFFF};
    std::vector<std::u16string> inputs;
    std::vector<std::string> lines;
    for (int i = 0; i < 4000; ++i) {
        std::u16string units;
        int count = static_cast<int>(random() % 7);
        for (int k = 0; k < count; ++k) {
            units.push_back(random() % 2 == 0 ? special[random() % std::size(special)]
                                              : static_cast<char16_t>(random()));
        }
        inputs.push_back(units);
        lines.push_back(toHex(units.data(), units.size() * 2) + ".");
    }
    const std::string script = "const lines = require('fs').readFileSync(0, 'latin1').split('\\n');\n"
                               "const out = [];\n"
                               "for (const line of lines) {\n"
                               "  if (!line) continue;\n"
                               "  const s = Buffer.from(line.slice(0, -1), 'hex').toString('utf16le');\n"
                               "  out.push(Buffer.from(s, 'utf8').toString('hex') + '.');\n"
                               "}\n"
                               "process.stdout.write(out.join('\\n') + '\\n');\n";
    std::vector<std::string> expected = runPeer("/usr/bin/node", "", script, lines);
    ASSERT_EQ(expected.size(), inputs.size());
    for (size_t i = 0; i < inputs.size(); ++i) {
        std::vector<uint8_t> ours = encode(inputs[i]);
        EXPECT_EQ(toHex(ours.data(), ours.size()) + ".", expected[i]) << "units " << lines[i];
    }
}
