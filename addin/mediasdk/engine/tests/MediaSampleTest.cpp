#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "mediasdk/engine/samples/MediaBuffer.h"
#include "mediasdk/engine/samples/MediaSample.h"

using namespace mediasdk;

namespace {

// Notes each final release in a shared log so the tests see the order of destruction.
class Tracked : public CountedObject {
public:
    Tracked(std::string name, std::string* log) : m_name(std::move(name)), m_log(log) {}
    int32_t addRef() override { return ++m_count; }
    int32_t release() override {
        const int32_t left = --m_count;
        if (left == 0) *m_log += m_name + ";";
        return left;
    }
    int32_t count() const { return m_count; }

private:
    std::string m_name;
    std::string* m_log;
    std::atomic<int32_t> m_count{1};
};

}  // namespace

TEST(MediaSample, PlatformFrameGoesBeforeTheBufferAndOthersAreUntouched) {
    std::string log;
    Tracked frame("frame", &log);
    Tracked owner("owner", &log);
    Tracked attachment("attachment", &log);
    // The buffer is a view so its disposal shows in the log through its owner.
    MediaBuffer* holder = MediaBuffer::createView(&owner, nullptr, 0);
    owner.release();  // the view holds the only reference now
    holder->setData(reinterpret_cast<uint8_t*>(&frame));
    auto* sample = new MediaSample(kMediaVideo, kSamplePlatformFrame, 0);
    sample->setPayload(holder, nullptr, 0);
    sample->attachment = &attachment;
    sample->extra = static_cast<uint8_t*>(std::malloc(16));
    EXPECT_EQ(sample->release(), 0);
    EXPECT_EQ(log, "frame;owner;attachment;");

    // Without buffer, attachment or extra bytes destruction touches nothing.
    auto* bare = new MediaSample(kMediaData, kSampleScriptData, 5);
    EXPECT_EQ(bare->release(), 0);
}

TEST(MediaSample, SliceKeepsTheWholeBufferAlive) {
    MediaBuffer* buffer = MediaBuffer::create(64);
    buffer->data()[10] = 0x42;
    buffer->addRef();  // the test's own look at the count
    auto* sample = new MediaSample(kMediaAudio, kSampleAudioConfig, 0);
    sample->setPayload(buffer, buffer->data() + 2, 2);
    EXPECT_EQ(buffer->count(), 2);
    EXPECT_EQ(sample->data, buffer->data() + 2);
    sample->addRef();
    EXPECT_EQ(sample->release(), 1);
    EXPECT_EQ(buffer->count(), 2);
    EXPECT_EQ(sample->data[8], 0x42);
    sample->recycle();  // the releasable view drops the last reference
    EXPECT_EQ(buffer->count(), 1);
    buffer->release();

    MediaSample* whole = MediaSample::create(kMediaVideo, kSampleKeyFrame, 40 * kNanosPerMs, MediaBuffer::create(9));
    EXPECT_EQ(whole->size, 9);
    EXPECT_EQ(whole->data, whole->buffer->data());
    EXPECT_EQ(whole->entries.capacity(), 8u);
    EXPECT_EQ(whole->release(), 0);
}

TEST(MediaSample, LastReleaseOnAnyThreadDestroysOnce) {
    std::string log;
    constexpr int kThreads = 4;
    constexpr int kRounds = 500;
    for (int round = 0; round < kRounds; ++round) {
        Tracked attachment("gone", &log);
        auto* sample = new MediaSample(kMediaVideo, kSampleFrame, round);
        sample->attachment = &attachment;
        for (int t = 1; t < kThreads; ++t) sample->addRef();
        std::atomic<int> zeros{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&] {
                if (sample->release() == 0) ++zeros;
            });
        for (auto& thread : threads) thread.join();
        EXPECT_EQ(zeros.load(), 1);
        EXPECT_EQ(attachment.count(), 0);
    }
    EXPECT_EQ(log.size(), std::string("gone;").size() * kRounds);
}
