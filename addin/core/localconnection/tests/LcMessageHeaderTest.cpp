#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/localconnection/LcMessageHeader.h"
#include "platform/testing/TraceRecorder.h"

namespace {

LcMessageHeader Fields(int32_t sandbox) {
    LcMessageHeader fields;
    fields.connectionName = "localhost:chat";
    fields.domain = "a.com";
    fields.methodName = "say";
    fields.exactDomain = true;
    fields.secure = false;
    fields.senderSandbox = sandbox;
    fields.senderDwzVersion = 11;
    fields.senderLocalPath = "/home/u/m.dwz";
    fields.objectEncoding = 3;
    return fields;
}

TEST(LcMessageHeaderTest, EachVersionReadsBackWhatItCarries) {
    struct Case {
        int32_t found;
        int32_t version;
        int32_t sandbox;
    };
    const Case cases[] = {{0, 6, 0}, {1, 6, 0}, {2, 7, 0}, {3, 8, 0}, {3, 8, 1}, {4, 9, 1}, {4, 9, 3}};
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes;
        WriteLcMessageHeader(c.found, Fields(c.sandbox), &bytes);
        const size_t headerSize = bytes.size();
        bytes.insert(bytes.end(), {0x02, 0x00, 0x01, 'x'});  // one argument
        LcMessageHeader header;
        ASSERT_EQ(ParseLcMessageHeader(bytes.data(), bytes.size(), &header), headerSize) << c.found;
        EXPECT_EQ(header.version, c.version);
        EXPECT_EQ(header.connectionName, "localhost:chat");
        EXPECT_EQ(header.domain, "a.com");
        EXPECT_EQ(header.methodName, "say");
        EXPECT_EQ(header.exactDomain, c.version >= 7);
        EXPECT_EQ(header.secure, c.version < 7);  // unparsed headers count as secure
        EXPECT_EQ(header.senderSandbox, c.version >= 8 ? c.sandbox : 1);
        EXPECT_EQ(header.senderDwzVersion, c.version >= 8 ? 11 : 0);
        EXPECT_EQ(header.senderLocalPath, c.version >= 8 && c.sandbox == 1 ? "/home/u/m.dwz" : "");
        EXPECT_EQ(header.objectEncoding, c.version == 9 ? 3 : 0);
    }
}

TEST(LcMessageHeaderTest, MalformedHeadersAreRefused) {
    std::vector<uint8_t> good;
    WriteLcMessageHeader(4, Fields(1), &good);
    TraceRecorder quiet;
    LcMessageHeader header;
    // Every cut short of the whole header fails; none reads past the cut.
    for (size_t cut = 0; cut < good.size(); ++cut) {
        const std::vector<uint8_t> part(good.begin(), good.begin() + static_cast<long>(cut));
        EXPECT_EQ(ParseLcMessageHeader(part.data(), part.size(), &header), 0u) << cut;
    }
    const std::vector<std::vector<uint8_t>> bad = {
        {0x01, 0x01},                                                       // no name
        {0x02, 0x00, 0x01, 'n', 0x00, 0, 0, 0, 0, 0, 0, 0, 0},              // a number as the domain
        {0x02, 0x00, 0x01, 'n', 0x02, 0x00, 0x00, 0x01, 0x01, 0x05},        // null after the flags
        {0x02, 0xFF, 0xFF, 'n'},                                            // a length past the end
        {0x0C, 0xFF, 0xFF, 0xFF, 0xFF, 'n'},                                // a long length past the end
        {0x02, 0x00, 0x01, 'n', 0x02, 0x00, 0x00, 0x01, 0x01, 0x01, 0x00},  // flags, then nothing
    };
    for (const auto& bytes : bad) EXPECT_EQ(ParseLcMessageHeader(bytes.data(), bytes.size(), &header), 0u);
    // Another process's bytes: what they lack is traced, never asserted.
    EXPECT_TRUE(quiet.contains("Warning: local connection message refused: no method name\n"));
    EXPECT_TRUE(quiet.contains("Warning: local connection message refused: a local sender without its path\n"));
    EXPECT_EQ(quiet.assertFailures(), 0);
}

TEST(LcMessageHeaderTest, NumbersNoIntegerHoldsCountAsZero) {
    std::vector<uint8_t> bytes;
    LcMessageHeader fields = Fields(0);
    WriteLcMessageHeader(3, fields, &bytes);
    // Overwrite the DWZ version (the second number) with NaN.
    const size_t second = bytes.size() - 6 - 9;
    ASSERT_EQ(bytes[second], 0x00);
    const uint8_t nan[8] = {0x7F, 0xF8, 0, 0, 0, 0, 0, 0};
    std::copy(nan, nan + 8, bytes.begin() + static_cast<long>(second) + 1);
    LcMessageHeader header;
    ASSERT_NE(ParseLcMessageHeader(bytes.data(), bytes.size(), &header), 0u);
    EXPECT_EQ(header.senderDwzVersion, 0);
}

}  // namespace
