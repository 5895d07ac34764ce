#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "mediasdk/sdk/Base64.h"
#include "mediasdk/sdk/StringTokenizer.h"
#include "mediasdk/sdk/TextConversions.h"

using namespace mediasdk;

using kernel::UTF8String;

namespace {

UTF8String s(const std::string& text) { return UTF8String(text.size(), text.data()); }
std::string str(const UTF8String& u) { return std::string(u.c_str(), size_t(u.length())); }

// The decoded bytes, or nullopt-like empty marker through ok.
std::vector<uint8_t> decode(const std::string& text, int32_t* result = nullptr) {
    KSDKByteArray* bytes = nullptr;
    const int32_t r = kernel::decodeBase64(s(text), &bytes);
    if (result) *result = r;
    std::vector<uint8_t> out;
    if (bytes) {
        out.assign(bytes->data(), bytes->data() + bytes->count());
        bytes->release();
    }
    return out;
}

std::vector<uint8_t> bytesOf(const std::string& t) { return std::vector<uint8_t>(t.begin(), t.end()); }

std::string hex(const std::vector<uint8_t>& b) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (uint8_t c : b) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Python's base64 encoding of each blob, one line each.
std::vector<std::string> pythonEncode(const std::vector<std::vector<uint8_t>>& blobs) {
    char folder[] = "/tmp/b64peerXXXXXX";
    if (mkdtemp(folder) == nullptr) return {};
    const std::string in = std::string(folder) + "/in.txt";
    const std::string out = std::string(folder) + "/out.txt";
    {
        std::ofstream f(in);
        for (const auto& b : blobs) f << hex(b) << "\n";
    }
    const std::string command =
        "/usr/bin/python3 -c \"import base64,sys\n"
        "for l in open(sys.argv[1]): print(base64.b64encode(bytes.fromhex(l.strip())).decode())\" " +
        in + " > " + out;
    std::vector<std::string> lines;
    if (std::system(command.c_str()) == 0) {
        std::ifstream f(out);
        for (std::string line; std::getline(f, line);) lines.push_back(line);
    }
    std::remove(in.c_str());
    std::remove(out.c_str());
    ::rmdir(folder);
    return lines;
}

}  // namespace

TEST(Conversions, ParseInt) {
    struct Row {
        const char* text;
        bool ok;
        int32_t value;  // after starting at 99
    } rows[] = {
        {"42", true, 42},
        {"-7x", true, -7},
        {"+", false, 99},
        {"", false, 99},
        {"abc", false, 0},
        {" 5", false, 0},
        {"+12", true, 12},
        {"-", false, 99},
        {"0042z", true, 42},
        {"2147483647", true, 2147483647},
        {"2147483648", true, INT32_MIN},  // wraps
        {"-2147483648", true, INT32_MIN},
    };
    for (const Row& r : rows) {
        int32_t v = 99;
        EXPECT_EQ(kernel::parseInt(s(r.text), &v), r.ok) << r.text;
        EXPECT_EQ(v, r.value) << r.text;
    }
}

TEST(Conversions, ParseDouble) {
    struct Row {
        const char* text;
        bool ok;
        double value;
    } rows[] = {
        {" -1.5e2", true, -150.0},
        {".25", true, 0.25},
        {"1e3", true, 1000.0},
        {"e5", false, 99.0},
        {"1.2.3", true, 1.23},
        {"\t\n+7", true, 7.0},
        {"", false, 99.0},
        {"-", false, 99.0},
        {"12E-1x", true, 1.2},
        {"0.0", true, 0.0},
        {"1e99999999999", true, INFINITY},
    };
    for (const Row& r : rows) {
        double v = 99.0;
        EXPECT_EQ(kernel::parseDouble(s(r.text), &v), r.ok) << r.text;
        EXPECT_DOUBLE_EQ(v, r.value) << r.text;
    }
}

// The C library's strtol and strtod read the same texts; the sum of digit parts stays within a
// few units in the last place of the correctly rounded value.
TEST(Conversions, AgreeWithTheCLibraryOnRandomTexts) {
    std::mt19937 random(7);
    for (int i = 0; i < 2000; ++i) {
        const int32_t n = int32_t(random());
        const std::string text = std::to_string(n) + (i % 3 ? "px" : "");
        int32_t v = 0;
        ASSERT_TRUE(kernel::parseInt(s(text), &v));
        EXPECT_EQ(v, int32_t(std::strtol(text.c_str(), nullptr, 10))) << text;

        char buffer[64];
        const double d = std::ldexp(double(random() % 1000000) + 1, int(random() % 60) - 40);
        std::snprintf(buffer, sizeof buffer, i % 2 ? "%.12g" : "%.9e", i % 4 ? d : -d);
        double parsed = 0;
        ASSERT_TRUE(kernel::parseDouble(s(buffer), &parsed)) << buffer;
        const double peer = std::strtod(buffer, nullptr);
        EXPECT_NEAR(parsed, peer, std::fabs(peer) * 1e-13) << buffer;
    }
}

TEST(Conversions, LowerCaseAndNumberTexts) {
    EXPECT_EQ(str(kernel::toLowerASCII(s("Video/MP4"))), "video/mp4");
    EXPECT_EQ(str(kernel::toLowerASCII(s("\xC3\x89T\xC3\xA9"))), "\xC3\x89t\xC3\xA9");
    EXPECT_TRUE(kernel::toLowerASCII(UTF8String()).isNull());
    EXPECT_EQ(str(kernel::intToString(-5)), "-5");
    EXPECT_EQ(str(kernel::uintToString(4294967295u)), "4294967295");
    EXPECT_EQ(str(kernel::doubleToString(0.5)), "0.5");
    // A lone continuation byte does not decode and is dropped.
    EXPECT_EQ(str(kernel::copyString(s("a\x80"
                                       "b\xC3\xA9"))),
              "ab\xC3\xA9");
}

TEST(Base64, DecodesUpToTheFirstCharacterOutsideTheAlphabet) {
    struct Row {
        const char* text;
        const char* bytes;
    } rows[] = {
        {"TWFu", "Man"}, {"TWE=", "Ma"}, {"TQ==", "M"}, {"TW Fu", "M"},        {"TWFuTQ", "ManM"},
        {"T", ""},       {"", ""},       {"=TWFu", ""}, {"TWFu\nTWFu", "Man"},
    };
    for (const Row& r : rows) {
        int32_t result = -1;
        EXPECT_EQ(decode(r.text, &result), bytesOf(r.bytes)) << r.text;
        EXPECT_EQ(result, kSDKSuccess);
    }
    int32_t result = -1;
    EXPECT_TRUE(decode(std::string(), &result).empty());
    EXPECT_EQ(result, kSDKSuccess);
}

// Random blobs, some past 128 KiB of text, encoded by Python's base64: decoding gives the blob
// back, with or without its padding.
TEST(Base64, AgreesWithPythonOnRandomBlobs) {
    std::mt19937 random(11);
    std::vector<std::vector<uint8_t>> blobs;
    for (size_t size : {0, 1, 2, 3, 4, 5, 47, 48, 49, 1000, 99999, 130000, 131072})
        blobs.push_back(std::vector<uint8_t>(size));
    for (int i = 0; i < 40; ++i) blobs.push_back(std::vector<uint8_t>(random() % 300));
    for (auto& b : blobs)
        for (auto& c : b) c = uint8_t(random());
    const std::vector<std::string> texts = pythonEncode(blobs);
    ASSERT_EQ(texts.size(), blobs.size()) << "python3 did not run";
    for (size_t i = 0; i < blobs.size(); ++i) {
        int32_t result = -1;
        ASSERT_EQ(decode(texts[i], &result), blobs[i]) << "blob " << i << " of " << blobs[i].size();
        EXPECT_EQ(result, kSDKSuccess);
        std::string unpadded = texts[i];
        while (!unpadded.empty() && unpadded.back() == '=') unpadded.pop_back();
        ASSERT_EQ(decode(unpadded), blobs[i]) << "blob " << i;
    }
    EXPECT_GT(texts[11].size(), 128u * 1024u);
}

// Text whose bytes would pass the byte array's 131072 elements is refused whole.
TEST(Base64, RefusesMoreBytesThanAByteArrayHolds) {
    const std::string fits(131072 / 3 * 4, 'A');
    int32_t result = -1;
    EXPECT_EQ(decode(fits, &result).size(), 131070u);
    EXPECT_EQ(result, kSDKSuccess);
    KSDKByteArray* bytes = nullptr;
    EXPECT_EQ(kernel::decodeBase64(s(fits + "AAAA"), &bytes), kSDKDataNotAvailable);
    EXPECT_EQ(bytes, nullptr);
    EXPECT_EQ(kernel::decodeBase64(s("TWFu"), nullptr), kSDKNullPointer);
}

TEST(StringTokenizer, TheFirstTokenEndsAtAWholeDelimiter) {
    struct Row {
        const char* text;
        const char* delimiter;
        uint64_t end;
    } rows[] = {
        {",a,b", ",", 0}, {"a-b--c", "--", 3}, {"abc", ",", 3}, {"", ",", 0}, {"a::", "::", 1},
    };
    for (const Row& r : rows) {
        const UTF8String text = s(r.text);
        const kernel::StringTokenizer t(text, s(r.delimiter));
        EXPECT_EQ(t.start(), 0u) << r.text;
        EXPECT_EQ(t.end(), r.end) << r.text;
    }
    const UTF8String text = s("ab \tcd");
    const kernel::StringTokenizer bySpace(
        text, UTF8String(), [](const uint8_t* rest, uint64_t) -> uint64_t { return rest[0] == ' ' ? 1 : 0; });
    EXPECT_EQ(str(bySpace.token()), "ab");
}

// Every token in turn, empty ones between two delimiters included, until start reaches the end.
TEST(StringTokenizer, NextWalksTheTokensSkippingOneDelimiterEachStep) {
    struct Row {
        const char* text;
        const char* delimiter;
        std::vector<std::string> tokens;
    } rows[] = {
        {"a,,b", ",", {"a", "", "b"}},
        {",a", ",", {"", "a"}},
        {"a,", ",", {"a"}},
        {"k::=v,w::=x", ",", {"k::=v", "w::=x"}},
        {"a--b---c", "--", {"a", "b", "-c"}},
        {"", ",", {}},
    };
    for (const Row& r : rows) {
        const UTF8String text = s(r.text);
        kernel::StringTokenizer t(text, s(r.delimiter));
        std::vector<std::string> seen;
        for (int guard = 0; !t.done() && guard < 16; ++guard, t.next()) seen.push_back(str(t.token()));
        EXPECT_EQ(seen, r.tokens) << r.text;
    }
    // A predicate that claims more than is left ends the walk.
    const UTF8String text = s("ab;");
    kernel::StringTokenizer greedy(text, UTF8String(),
                                   [](const uint8_t* rest, uint64_t) -> uint64_t { return rest[0] == ';' ? 9 : 0; });
    EXPECT_EQ(str(greedy.token()), "ab");
    greedy.next();
    EXPECT_TRUE(greedy.done());
}
