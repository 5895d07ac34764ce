#include <fcntl.h>
#include <gtest/gtest.h>
#include <semaphore.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/lcexchangedata/LcSharedSegment.h"
#include "platform/testing/TraceRecorder.h"
#include "testpeers/runprogram.h"

namespace {

using namespace std::chrono_literals;

constexpr int32_t kRemote = 0;

// A key and a semaphore name of this test process alone, never the product's.
class LcSharedSegmentTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_key = static_cast<key_t>(0x51450000 | (getpid() & 0xFFFF));
        m_name = "quenth-lc-test-" + std::to_string(getpid());
    }
    void TearDown() override {
        sem_unlink(("/" + m_name).c_str());
        const int left = shmget(m_key, 0, 0);
        if (left >= 0) shmctl(left, IPC_RMID, nullptr);
        EXPECT_LT(left, 0) << "a segment was left behind";
    }
    bool SegmentListed() {
        const auto result = quenth::testpeers::RunProgram({"/usr/bin/ipcs", "-m"}, 30s);
        char key[16];
        std::snprintf(key, sizeof key, "0x%08x", static_cast<unsigned>(m_key));
        return result.output.find(key) != std::string::npos;
    }

    key_t m_key = 0;
    std::string m_name;
};

std::vector<uint8_t> MessageTo(const std::string& name) {
    std::vector<uint8_t> message{0x02, 0, static_cast<uint8_t>(name.size())};
    message.insert(message.end(), name.begin(), name.end());
    message.insert(message.end(), {0x02, 0, 2, 'h', 'i'});
    return message;
}

TEST(LcSharedSegmentHashTest, PerUserKeys) {
    EXPECT_EQ(LcSharedSegment::PerUserHash(501), 59918130u);
    EXPECT_EQ(LcSharedSegment::PerUserHash(0), 3071522579u);
}

TEST_F(LcSharedSegmentTest, TwoPlayersInOneProcessShareTheBlockAndLeaveNothing) {
    {
        LcSharedSegment listener(m_key, m_name);
        LcSharedSegment sender(m_key, m_name);
        ASSERT_TRUE(listener.attached());
        ASSERT_TRUE(sender.attached());
        shmid_ds status{};
        ASSERT_EQ(shmctl(listener.shmId(), IPC_STAT, &status), 0);
        EXPECT_EQ(status.shm_perm.mode & 0777, 0600u);
        EXPECT_EQ(status.shm_segsz, LcExchangeData::kBlockSize);
        ASSERT_TRUE(listener.LcdTryAddConnection("localhost:chat", kRemote, kRemote, '4'));
        EXPECT_EQ(sender.LcdGetConnectionVersion("localhost:chat", kRemote), 4);
        const std::vector<uint8_t> message = MessageTo("localhost:chat");
        EXPECT_EQ(sender.LcdTryWriteMessage(message.data(), static_cast<int32_t>(message.size()), 11, 4, kRemote),
                  LcExchange::kWritten);
        ASSERT_GT(listener.LcdLock(), 0);
        const uint8_t* bytes = nullptr;
        int32_t length = 0;
        ASSERT_TRUE(listener.LcdGetMessage(&bytes, &length));
        EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + length), message);
        EXPECT_TRUE(listener.LcdClearMessage());
        listener.LcdUnlock();
        EXPECT_TRUE(SegmentListed());
    }
    EXPECT_FALSE(SegmentListed());
}

TEST_F(LcSharedSegmentTest, NestedLocksTakeTheSemaphoreOnce) {
    LcSharedSegment segment(m_key, m_name);
    ASSERT_TRUE(segment.attached());
    sem_t* raw = sem_open(("/" + m_name).c_str(), 0);
    ASSERT_NE(raw, SEM_FAILED);
    auto value = [raw] {
        int v = -1;
        sem_getvalue(raw, &v);
        return v;
    };
    EXPECT_EQ(value(), 1);
    EXPECT_EQ(segment.LcdLock(), 1);
    EXPECT_EQ(value(), 0);
    EXPECT_EQ(segment.LcdLock(), 2);
    EXPECT_EQ(segment.LcdGetConnectionVersion("none", kRemote), 0);  // locks and unlocks inside
    EXPECT_EQ(value(), 0);
    EXPECT_EQ(segment.LcdUnlock(), 1);
    EXPECT_EQ(value(), 0);
    EXPECT_EQ(segment.LcdUnlock(), 0);
    EXPECT_EQ(value(), 1);
    EXPECT_EQ(segment.LcdUnlock(), 0);  // an unlock too many does not open the lock twice
    EXPECT_EQ(value(), 1);
    sem_close(raw);
}

TEST_F(LcSharedSegmentTest, ASemaphoreHeldForEverDoesNotHangUs) {
    LcSharedSegment segment(m_key, m_name);
    ASSERT_TRUE(segment.attached());
    sem_t* raw = sem_open(("/" + m_name).c_str(), 0);
    ASSERT_NE(raw, SEM_FAILED);
    ASSERT_EQ(sem_wait(raw), 0);
    EXPECT_EQ(segment.LcdLock(), 0);
    EXPECT_FALSE(segment.LcdTryAddConnection("a", kRemote, kRemote, '4'));
    sem_post(raw);
    EXPECT_TRUE(segment.LcdTryAddConnection("a", kRemote, kRemote, '4'));
    sem_close(raw);
}

TEST_F(LcSharedSegmentTest, ASegmentOpenToOthersIsNotUsed) {
    TraceRecorder trace;
    const int foreign = shmget(m_key, LcExchangeData::kBlockSize, IPC_CREAT | 0666);
    ASSERT_GE(foreign, 0);
    {
        LcSharedSegment segment(m_key, m_name);
        EXPECT_FALSE(segment.attached());
        EXPECT_FALSE(segment.LcdTryAddConnection("a", kRemote, kRemote, '4'));
    }
    shmctl(foreign, IPC_RMID, nullptr);
}

TEST_F(LcSharedSegmentTest, AMessageFromAnotherProcess) {
    int ready[2];
    int done[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(done), 0);
    auto* listener = new LcSharedSegment(m_key, m_name);
    ASSERT_TRUE(listener->attached());
    ASSERT_TRUE(listener->LcdTryAddConnection("localhost:other", kRemote, kRemote, '3'));
    const std::vector<uint8_t> message = MessageTo("localhost:other");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int code = 0;
        {
            LcSharedSegment sender(m_key, m_name);
            if (!sender.attached()) code = 2;
            if (code == 0 && sender.LcdGetConnectionVersion("localhost:other", kRemote) != 3) code = 3;
            if (code == 0 && sender.LcdTryWriteMessage(message.data(), static_cast<int32_t>(message.size()), 11, 3,
                                                       kRemote) != LcExchange::kWritten)
                code = 4;
            const char byte = static_cast<char>(code);
            if (write(ready[1], &byte, 1) != 1) code = 5;
            char ignored;
            if (read(done[0], &ignored, 1) != 1) code = 6;
        }
        _exit(code);
    }
    char byte = 1;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    EXPECT_EQ(byte, 0);
    ASSERT_GT(listener->LcdLock(), 0);
    const uint8_t* bytes = nullptr;
    int32_t length = 0;
    ASSERT_TRUE(listener->LcdGetMessage(&bytes, &length));
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + length), message);
    listener->LcdClearMessage();
    listener->LcdUnlock();
    ASSERT_EQ(write(done[1], "x", 1), 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    listener->LcdDestroy();
    for (int fd : {ready[0], ready[1], done[0], done[1]}) close(fd);
    EXPECT_FALSE(SegmentListed());
}

}  // namespace
