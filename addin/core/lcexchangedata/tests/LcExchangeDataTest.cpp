#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "MemoryExchange.h"
#include "platform/testing/TraceRecorder.h"

namespace {

constexpr int32_t kRemote = 0;
constexpr int32_t kLocalWithFile = 1;
constexpr int32_t kLocalTrusted = 3;

std::string TableBytes(MemoryExchange& exchange, size_t count) {
    return std::string(reinterpret_cast<const char*>(exchange.bytes() + LcExchangeData::kTableOffset), count);
}

// A message whose first value is the target's name as an AMF0 string.
std::vector<uint8_t> MessageTo(const std::string& name, size_t extra = 4) {
    std::vector<uint8_t> message{0x02, static_cast<uint8_t>(name.size() >> 8), static_cast<uint8_t>(name.size())};
    message.insert(message.end(), name.begin(), name.end());
    message.insert(message.end(), extra, 0x05);
    return message;
}

int32_t StoredLength(MemoryExchange& exchange) {
    int32_t length;
    std::memcpy(&length, exchange.bytes() + LcExchangeData::kLengthOffset, sizeof length);
    return length;
}

TEST(LcExchangeDataTest, AFreshBlockAndItsFirstEntry) {
    MemoryExchange exchange;
    const uint8_t header[16] = {1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(exchange.bytes(), header, sizeof header), 0);
    EXPECT_EQ(exchange.bytes()[LcExchangeData::kTableOffset], 0);
    ASSERT_TRUE(exchange.LcdTryAddConnection("localhost:chat", kRemote, kRemote, '4'));
    EXPECT_EQ(TableBytes(exchange, 25), std::string("localhost:chat\0::4\0::1\0\0\xEE", 25));
    EXPECT_EQ(exchange.LcdGetConnectionVersion("LOCALHOST:CHAT", kRemote), 4);
    EXPECT_EQ(exchange.m_depth, 0);
}

TEST(LcExchangeDataTest, SandboxesSeeTheNamesTheyShould) {
    MemoryExchange exchange;
    ASSERT_TRUE(exchange.LcdTryAddConnection("localhost:chat", kRemote, kRemote, '4'));
    EXPECT_FALSE(exchange.LcdTryAddConnection("LOCALHOST:CHAT", kRemote, kRemote, '4'));
    EXPECT_FALSE(exchange.LcdTryAddConnection("LOCALHOST:CHAT", kLocalTrusted, kLocalTrusted, '4'));
    EXPECT_EQ(exchange.LcdGetConnectionVersion("localhost:chat", kLocalWithFile), 0);
    ASSERT_TRUE(exchange.LcdTryAddConnection("LOCALHOST:CHAT", kLocalWithFile, kLocalWithFile, '3'));
    EXPECT_EQ(exchange.LcdGetConnectionVersion("localhost:chat", kLocalWithFile), 3);
    EXPECT_EQ(exchange.LcdGetConnectionVersion("localhost:chat", kRemote), 4);
    // An entry without tags matches every search and reports version 1.
    std::memcpy(exchange.bytes() + LcExchangeData::kTableOffset, "old\0\0", 5);
    EXPECT_EQ(exchange.LcdGetConnectionVersion("OLD", kLocalWithFile), 1);
}

TEST(LcExchangeDataTest, TheMysteryNameIsTakenOver) {
    TraceRecorder trace;
    MemoryExchange exchange;
    ASSERT_TRUE(exchange.LcdTryAddConnection("LocalHost:Talbrix", kRemote, kRemote, '3'));
    ASSERT_TRUE(exchange.LcdTryAddConnection("localhost:talbrix", kRemote, kRemote, '4'));
    EXPECT_TRUE(trace.contains("LcdTryAddConnection() removing mystery localhost:talbrix connection\n"));
    EXPECT_EQ(TableBytes(exchange, 27), std::string("localhost:talbrix\0::4\0::1\0\0", 27));
}

TEST(LcExchangeDataTest, RemovingAnEntryMovesTheRestDown) {
    MemoryExchange exchange;
    ASSERT_TRUE(exchange.LcdTryAddConnection("a", kRemote, kRemote, '4'));
    ASSERT_TRUE(exchange.LcdTryAddConnection("bb", kRemote, kRemote, '3'));
    ASSERT_TRUE(exchange.LcdTryAddConnection("c", kRemote, kLocalTrusted, '4'));
    ASSERT_TRUE(exchange.LcdRemoveConnection("A", kRemote));
    EXPECT_EQ(TableBytes(exchange, 22), std::string("bb\0::3\0::1\0c\0::4\0::4\0\0", 22));
    EXPECT_FALSE(exchange.LcdRemoveConnection("a", kRemote));
}

TEST(LcExchangeDataTest, AnEntryIsAddedOnlyWhenItFits) {
    MemoryExchange exchange;
    const size_t room = LcExchangeData::kBlockSize - LcExchangeData::kTableOffset;
    const std::string longest(room - 10, 'n');
    std::string tooLong = longest + "x";
    EXPECT_FALSE(exchange.LcdTryAddConnection(tooLong.c_str(), kRemote, kRemote, '4'));
    EXPECT_EQ(exchange.bytes()[LcExchangeData::kTableOffset], 0);
    EXPECT_TRUE(exchange.LcdTryAddConnection(longest.c_str(), kRemote, kRemote, '4'));
    EXPECT_EQ(exchange.bytes()[LcExchangeData::kBlockSize - 1], 0);
    EXPECT_FALSE(exchange.LcdTryAddConnection("x", kRemote, kRemote, '4'));
}

TEST(LcExchangeDataTest, WritingMessages) {
    struct Case {
        const char* what;
        int32_t dwz;
        int32_t expected;  // the listener version the sender found
        bool listener;
        int32_t result;
        bool stays;
    };
    const Case cases[] = {
        {"to a listener of the version expected", 11, 4, true, LcExchange::kWritten, true},
        {"to nobody", 11, 4, false, LcExchange::kRefused, false},
        {"to another version from DWZ 10", 10, 3, true, LcExchange::kRefused, true},
        {"to another version from DWZ 11", 11, 3, true, LcExchange::kRefused, false},
        {"to another version from DWZ 8", 8, 3, true, LcExchange::kWritten, true},
    };
    for (const Case& c : cases) {
        MemoryExchange exchange;
        if (c.listener) ASSERT_TRUE(exchange.LcdTryAddConnection("localhost:chat", kRemote, kRemote, '4'));
        const std::vector<uint8_t> message = MessageTo("localhost:chat");
        EXPECT_EQ(exchange.LcdTryWriteMessage(message.data(), static_cast<int32_t>(message.size()), c.dwz, c.expected,
                                              kRemote),
                  c.result)
            << c.what;
        EXPECT_EQ(StoredLength(exchange), c.stays ? static_cast<int32_t>(message.size()) : 0) << c.what;
    }
}

TEST(LcExchangeDataTest, TheSlotHoldsOneMessageUntilTakenOrStale) {
    MemoryExchange exchange;
    ASSERT_TRUE(exchange.LcdTryAddConnection("localhost:chat", kRemote, kRemote, '4'));
    const std::vector<uint8_t> message = MessageTo("localhost:chat");
    ASSERT_EQ(exchange.LcdTryWriteMessage(message.data(), static_cast<int32_t>(message.size()), 11, 4, kRemote),
              LcExchange::kWritten);
    const std::vector<uint8_t> other = MessageTo("localhost:chat", 9);
    EXPECT_EQ(exchange.LcdTryWriteMessage(other.data(), static_cast<int32_t>(other.size()), 11, 4, kRemote),
              LcExchange::kNotWritten);
    const uint8_t* bytes = nullptr;
    int32_t length = 0;
    ASSERT_TRUE(exchange.LcdGetMessage(&bytes, &length));
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + length), message);
    char name[LcExchangeData::kTargetNameBuffer];
    ASSERT_TRUE(exchange.LcdGetMessageTargetName(name, sizeof name));
    EXPECT_STREQ(name, "localhost:chat");
    EXPECT_FALSE(exchange.LcdGetMessageTargetName(name, 14));

    exchange.m_time = 1300;
    EXPECT_FALSE(exchange.LcdExpireStaleMessage());
    exchange.m_time = 1301;
    EXPECT_TRUE(exchange.LcdExpireStaleMessage());
    EXPECT_EQ(StoredLength(exchange), 0);
    EXPECT_EQ(exchange.LcdGetConnectionVersion("localhost:chat", kLocalTrusted), 0);  // the name went too
    EXPECT_FALSE(exchange.LcdGetMessage(&bytes, &length));
}

TEST(LcExchangeDataTest, AMessageWithoutAReadableTargetStaysUntilStale) {
    MemoryExchange exchange;
    const std::vector<uint8_t> message{0x01, 0x01, 0x02, 0x00};
    EXPECT_EQ(exchange.LcdTryWriteMessage(message.data(), 4, 11, 4, kRemote), LcExchange::kWritten);
    char name[64];
    EXPECT_FALSE(exchange.LcdGetMessageTargetName(name, sizeof name));
    exchange.m_time += 301;
    EXPECT_TRUE(exchange.LcdExpireStaleMessage());
    // Messages the slot cannot carry are refused, not retried.
    std::vector<uint8_t> huge(LcExchangeData::kMaxMessageBytes + 1, 0x02);
    EXPECT_EQ(exchange.LcdTryWriteMessage(huge.data(), static_cast<int32_t>(huge.size()), 11, 4, kRemote),
              LcExchange::kRefused);
}

TEST(LcExchangeDataTest, HostileBlocksAreReadSafely) {
    TraceRecorder trace;
    {
        // A table with no closing NUL anywhere up to the end of the block.
        MemoryExchange exchange;
        std::memset(exchange.bytes() + LcExchangeData::kTableOffset, 'x',
                    LcExchangeData::kBlockSize - LcExchangeData::kTableOffset);
        EXPECT_EQ(exchange.LcdGetConnectionVersion("x", kRemote), 0);
        EXPECT_FALSE(exchange.LcdTryAddConnection("a", kRemote, kRemote, '4'));
        EXPECT_FALSE(exchange.LcdRemoveConnection("x", kRemote));
    }
    {
        // A name at the very end, its tags cut off by the block's end.
        MemoryExchange exchange;
        std::memset(exchange.bytes() + LcExchangeData::kTableOffset, 'y',
                    LcExchangeData::kBlockSize - LcExchangeData::kTableOffset);
        exchange.bytes()[LcExchangeData::kBlockSize - 3] = 0;
        exchange.bytes()[LcExchangeData::kBlockSize - 2] = ':';
        exchange.bytes()[LcExchangeData::kBlockSize - 1] = ':';
        const std::string name(LcExchangeData::kBlockSize - 3 - LcExchangeData::kTableOffset, 'y');
        EXPECT_EQ(exchange.LcdGetConnectionVersion(name.c_str(), kRemote), 0);
    }
    for (const int32_t length : {-1, static_cast<int32_t>(LcExchangeData::kMaxMessageBytes) + 1, INT32_MAX}) {
        MemoryExchange exchange;
        std::memcpy(exchange.bytes() + LcExchangeData::kLengthOffset, &length, sizeof length);
        exchange.bytes()[LcExchangeData::kMessageOffset] = 0x0C;
        std::memset(exchange.bytes() + LcExchangeData::kMessageOffset + 1, 0x7F, 4);
        const uint8_t* bytes = nullptr;
        int32_t got = 0;
        EXPECT_FALSE(exchange.LcdGetMessage(&bytes, &got)) << length;
        char name[64];
        EXPECT_FALSE(exchange.LcdGetMessageTargetName(name, sizeof name)) << length;
        EXPECT_TRUE(exchange.LcdExpireStaleMessage()) << length;
        EXPECT_EQ(StoredLength(exchange), 0);
    }
    {
        // A long-string name longer than the message.
        MemoryExchange exchange;
        const std::vector<uint8_t> message{0x0C, 0xFF, 0xFF, 0xFF, 0xFF, 'a'};
        EXPECT_EQ(exchange.LcdTryWriteMessage(message.data(), 6, 11, 4, kRemote), LcExchange::kWritten);
        char name[64];
        EXPECT_FALSE(exchange.LcdGetMessageTargetName(name, sizeof name));
    }
    // Entries another process wrote with tags this block does not write: refused with a trace,
    // never an assertion.
    struct Table {
        const char* what;
        std::string bytes;  // from the table's start; a NUL closes it after
        const char* refusal;
    };
    using namespace std::string_literals;
    const Table tables[] = {
        {"a version tag of three characters", "localhost:chat\0::45\0::1\0"s, "a version tag of another length"},
        {"a sandbox tag of three characters", "localhost:chat\0::4\0::12\0"s, "a sandbox tag of another length"},
        {"version 1 in a tag", "localhost:chat\0::1\0::1\0"s, "a version tag below 2"},
        {"a version below '0'", "localhost:chat\0::\x01\0::1\0"s, "a version tag below 2"},
    };
    for (const Table& t : tables) {
        SCOPED_TRACE(t.what);
        trace.clear();
        MemoryExchange exchange;
        std::memcpy(exchange.bytes() + LcExchangeData::kTableOffset, t.bytes.data(), t.bytes.size());
        exchange.bytes()[LcExchangeData::kTableOffset + t.bytes.size()] = 0;
        EXPECT_EQ(exchange.LcdGetConnectionVersion("localhost:chat", kRemote), 0);
        EXPECT_TRUE(trace.contains(std::string("Warning: local connection block refused: ") + t.refusal + "\n"));
    }
    {
        // A short name whose length word says more than the name buffer holds.
        trace.clear();
        MemoryExchange exchange;
        const std::vector<uint8_t> message = MessageTo(std::string(100, 'n'));
        const auto length = static_cast<int32_t>(message.size());
        std::memcpy(exchange.bytes() + LcExchangeData::kLengthOffset, &length, sizeof length);
        std::memcpy(exchange.bytes() + LcExchangeData::kMessageOffset, message.data(), message.size());
        char name[64];
        EXPECT_FALSE(exchange.LcdGetMessageTargetName(name, sizeof name));
        EXPECT_TRUE(trace.contains("Warning: local connection block refused: a target name too long\n"));
    }
    EXPECT_EQ(trace.assertFailures(), 0);
}

}  // namespace
