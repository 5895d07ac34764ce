#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "core/lcexchangedata/LcExchangeData.h"
#include "core/localconnection/LcMessageHeader.h"
#include "core/localconnection/LcSenderCheck.h"
#include "core/localconnection/LocalConnectionManager.h"

namespace {

constexpr int32_t kRemote = 0;

// One block in memory shared by the players of one test, with a lock that nests and a clock.
class MemoryBlock : public LcExchangeData {
public:
    MemoryBlock() : m_bytes(kBlockSize, 0) {
        InitialiseBlock(m_bytes.data());
        SetBlock(m_bytes.data());
    }
    int32_t LcdLock() override { return ++m_depth; }
    int32_t LcdUnlock() override { return --m_depth; }
    uint32_t LcdGetLockTime() override { return m_time; }
    uint32_t LcdGetMessageTimeout() override { return kMessageTimeoutTicks; }
    void LcdDestroy() override {}
    uint32_t m_time = 5000;
    int32_t m_depth = 0;

private:
    std::vector<uint8_t> m_bytes;
};

struct Received {
    std::vector<std::vector<uint8_t>> messages;
    std::vector<bool> statuses;
    int lockDepthInCallbacks = 0;
};

class RecordingListener : public LcListener {
public:
    RecordingListener(std::string name, const void* owner, Received* log, MemoryBlock* block)
        : LcListener(std::move(name), kRemote, kRemote), m_owner(owner), m_log(log), m_block(block) {}
    const void* GetOwner() const override { return m_owner; }
    char GetVersionChar() const override { return '4'; }
    void Receive(const uint8_t* bytes, size_t length, LcSecurityNotice*) override {
        m_log->lockDepthInCallbacks += m_block->m_depth;
        m_log->messages.emplace_back(bytes, bytes + length);
    }
    const void* m_owner;

private:
    Received* m_log;
    MemoryBlock* m_block;
};

class RecordingMessage : public LcMessage {
public:
    RecordingMessage(std::vector<uint8_t> bytes, int32_t found, Received* log, MemoryBlock* block)
        : LcMessage(std::move(bytes), found, 11, kRemote), m_log(log), m_block(block) {}
    void ReportStatus(bool succeeded) override {
        m_log->lockDepthInCallbacks += m_block->m_depth;
        m_log->statuses.push_back(succeeded);
    }

private:
    Received* m_log;
    MemoryBlock* m_block;
};

std::vector<uint8_t> Message(const std::string& target, int32_t found) {
    LcMessageHeader fields;
    fields.connectionName = target;
    fields.domain = "localhost";
    fields.methodName = "hello";
    fields.senderSandbox = kRemote;
    std::vector<uint8_t> bytes;
    WriteLcMessageHeader(found, fields, &bytes);
    return bytes;
}

TEST(LocalConnectionManagerTest, TwoPlayersExchangeAMessageThroughTheBlock) {
    MemoryBlock block;
    Received log;
    LocalConnectionManager receiver(&block);
    LocalConnectionManager sender(&block);
    int owner = 0;
    ASSERT_TRUE(receiver.AddListener(std::make_unique<RecordingListener>("localhost:chat", &owner, &log, &block)));
    EXPECT_FALSE(receiver.AddListener(std::make_unique<RecordingListener>("localhost:other", &owner, &log, &block)));
    int otherOwner = 0;
    EXPECT_FALSE(sender.AddListener(std::make_unique<RecordingListener>("LOCALHOST:CHAT", &otherOwner, &log, &block)));
    const int32_t found = sender.GetListenerVersion("localhost:chat", kRemote);
    ASSERT_EQ(found, 4);
    const std::vector<uint8_t> bytes = Message("localhost:chat", found);
    sender.Enqueue(std::make_unique<RecordingMessage>(bytes, found, &log, &block));
    sender.Enqueue(std::make_unique<RecordingMessage>(Message("localhost:nobody", 4), 4, &log, &block));
    EXPECT_TRUE(sender.Idle());
    EXPECT_EQ(log.statuses, std::vector<bool>{true});
    EXPECT_TRUE(sender.Idle());  // the slot is busy: the second message waits
    EXPECT_EQ(log.statuses.size(), 1u);
    EXPECT_TRUE(receiver.Idle());
    ASSERT_EQ(log.messages.size(), 1u);
    EXPECT_EQ(log.messages[0], bytes);
    LcMessageHeader header;
    EXPECT_NE(ParseLcMessageHeader(log.messages[0].data(), log.messages[0].size(), &header), 0u);
    EXPECT_EQ(header.methodName, "hello");
    EXPECT_TRUE(sender.Idle());
    EXPECT_EQ(log.statuses, (std::vector<bool>{true, false}));
    EXPECT_FALSE(sender.HasQueuedMessages());
    EXPECT_EQ(log.lockDepthInCallbacks, 0);  // never called back under the lock
    EXPECT_EQ(block.m_depth, 0);
}

// A listener that refuses across the local-file boundary leaves a notice; the manager shows it
// after its tick's send has reported, with no lock held.
TEST(LocalConnectionManagerTest, ANoticeIsShownAfterTheTicksSend) {
    MemoryBlock block;
    std::vector<std::string> events;
    struct Refusing : LcListener {
        Refusing(std::vector<std::string>* events) : LcListener("localhost:a", kRemote, kRemote), m_events(events) {}
        const void* GetOwner() const override { return this; }
        char GetVersionChar() const override { return '3'; }
        void Receive(const uint8_t*, size_t, LcSecurityNotice* notice) override {
            m_events->push_back("receive");
            notice->pending = true;
            notice->local = "/home/u/m.dwz";
        }
        std::vector<std::string>* m_events;
    };
    struct Reporting : LcMessage {
        Reporting(int32_t found, const char* target, std::vector<std::string>* events, MemoryBlock* block)
            : LcMessage(Message(target, found), found, 11, kRemote), m_events(events), m_block(block) {}
        void ReportStatus(bool succeeded) override {
            m_events->push_back(succeeded ? "status" : "failed");
            if (m_block->m_depth != 0) m_events->push_back("locked");
        }
        std::vector<std::string>* m_events;
        MemoryBlock* m_block;
    };
    LocalConnectionManager receiver(&block), sender(&block), other(&block);
    receiver.showNotice = [&](const LcSecurityNotice& notice) {
        events.push_back("notice " + notice.local + (block.m_depth != 0 ? " locked" : ""));
    };
    ASSERT_TRUE(receiver.AddListener(std::make_unique<Refusing>(&events)));
    Received log;
    int owner = 0;
    ASSERT_TRUE(other.AddListener(std::make_unique<RecordingListener>("localhost:b", &owner, &log, &block)));
    sender.Enqueue(std::make_unique<Reporting>(3, "localhost:a", &events, &block));
    EXPECT_TRUE(sender.Idle());
    receiver.Enqueue(std::make_unique<Reporting>(4, "localhost:b", &events, &block));
    EXPECT_TRUE(receiver.Idle());
    EXPECT_EQ(events, (std::vector<std::string>{"status", "receive", "status", "notice /home/u/m.dwz"}));
}

// The player wakes at 60 Hz while a message waits to leave, and while a listener waits within one
// such period of the last message that moved; a quiet listener is served at the frame rate.
TEST(LocalConnectionManagerTest, FastWakeUpsWhileMessagesWaitOrJustMoved) {
    MemoryBlock block;
    Received log;
    LocalConnectionManager receiver(&block);
    LocalConnectionManager sender(&block);
    EXPECT_FALSE(receiver.WantsFastWakeUps(0));
    int owner = 0;
    ASSERT_TRUE(receiver.AddListener(std::make_unique<RecordingListener>("localhost:chat", &owner, &log, &block)));
    EXPECT_FALSE(receiver.WantsFastWakeUps(1000));
    sender.Enqueue(std::make_unique<RecordingMessage>(Message("localhost:chat", 4), 4, &log, &block));
    EXPECT_TRUE(sender.WantsFastWakeUps(1000));
    ASSERT_TRUE(sender.Idle());
    sender.NoteActivity(1000);
    EXPECT_FALSE(sender.WantsFastWakeUps(1000));  // sent, and no listener of its own waits
    ASSERT_TRUE(receiver.Idle());
    receiver.NoteActivity(1000);
    struct Row {
        int32_t now;
        bool fast;
    };
    for (const Row row : {Row{1000, true}, Row{1016, true}, Row{1017, false}, Row{5000, false}})
        EXPECT_EQ(receiver.WantsFastWakeUps(row.now), row.fast) << row.now;
    // Across the clock's wrap the distance still counts.
    receiver.NoteActivity(INT32_MAX - 4);
    EXPECT_TRUE(receiver.WantsFastWakeUps(INT32_MIN + 4));
}

TEST(LocalConnectionManagerTest, ListenersLeaveTheBlockWhenTheyGo) {
    MemoryBlock block;
    Received log;
    int owner = 0;
    int second = 0;
    {
        LocalConnectionManager manager(&block);
        auto listener = std::make_unique<RecordingListener>("localhost:a", &owner, &log, &block);
        RecordingListener* dying = listener.get();
        ASSERT_TRUE(manager.AddListener(std::move(listener)));
        ASSERT_TRUE(manager.AddListener(std::make_unique<RecordingListener>("localhost:b", &second, &log, &block)));
        dying->m_owner = nullptr;  // its script object was collected
        manager.Idle();
        EXPECT_EQ(block.LcdGetConnectionVersion("localhost:a", kRemote), 0);
        EXPECT_EQ(block.LcdGetConnectionVersion("localhost:b", kRemote), 4);
        EXPECT_TRUE(manager.RemoveListener(&second));
        EXPECT_FALSE(manager.RemoveListener(&second));
        ASSERT_TRUE(manager.AddListener(std::make_unique<RecordingListener>("localhost:c", &second, &log, &block)));
    }
    EXPECT_EQ(block.LcdGetConnectionVersion("localhost:c", kRemote), 0);  // teardown removed it
}

// A name held by a connection whose object is garbage is taken over once the engine frees such
// objects: the cheap reap first, the full collection only when the reap freed nothing.
TEST(LocalConnectionManagerTest, ANameOfAGarbageConnectionIsFreedForANewOne) {
    MemoryBlock block;
    Received log;
    int garbage = 0;
    int fresh = 0;
    int held = 0;
    LocalConnectionManager manager(&block);
    auto old = std::make_unique<RecordingListener>("localhost:chat", &garbage, &log, &block);
    RecordingListener* dying = old.get();
    ASSERT_TRUE(manager.AddListener(std::move(old)));
    ASSERT_TRUE(manager.AddListener(std::make_unique<RecordingListener>("localhost:live", &held, &log, &block)));
    std::vector<int32_t> rounds;
    manager.reclaimOwners = [&](int32_t round) {
        rounds.push_back(round);
        if (round == LocalConnectionManager::kCollectRound) dying->m_owner = nullptr;
    };
    ASSERT_TRUE(manager.AddListener(std::make_unique<RecordingListener>("LOCALHOST:CHAT", &fresh, &log, &block)));
    EXPECT_EQ(rounds,
              (std::vector<int32_t>{LocalConnectionManager::kReapRound, LocalConnectionManager::kCollectRound}));
    EXPECT_EQ(block.m_depth, 0);
    // A name whose owner lives stays taken after both rounds.
    rounds.clear();
    manager.reclaimOwners = [&](int32_t round) { rounds.push_back(round); };
    int another = 0;
    EXPECT_FALSE(manager.AddListener(std::make_unique<RecordingListener>("localhost:live", &another, &log, &block)));
    EXPECT_EQ(rounds.size(), 2u);
    EXPECT_TRUE(manager.RemoveListener(&fresh));
    EXPECT_EQ(block.LcdGetConnectionVersion("localhost:chat", kRemote), 0);
}

TEST(LocalConnectionManagerTest, AStaleMessageCostsItsListenerItsName) {
    MemoryBlock block;
    Received log;
    LocalConnectionManager sleeper(&block);
    LocalConnectionManager sender(&block);
    int owner = 0;
    ASSERT_TRUE(sleeper.AddListener(std::make_unique<RecordingListener>("localhost:zz", &owner, &log, &block)));
    sender.Enqueue(std::make_unique<RecordingMessage>(Message("localhost:zz", 4), 4, &log, &block));
    sender.Enqueue(std::make_unique<RecordingMessage>(Message("localhost:zz", 4), 4, &log, &block));
    sender.Idle();
    block.m_time += 301;
    sender.Idle();  // expires the first, then the second finds nobody
    EXPECT_EQ(log.statuses, (std::vector<bool>{true, false}));
    EXPECT_EQ(block.LcdGetConnectionVersion("localhost:zz", kRemote), 0);
    EXPECT_TRUE(log.messages.empty());
}

}  // namespace
