#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "mediasdk/engine/MediaEngine.h"

using namespace mediasdk;

namespace {

int64_t g_nowMs = 0;
int64_t fakeClock() { return g_nowMs; }

struct FakeDecoder : MediaDecoder {
    static inline bool s_openAnswer = true;
    static inline int s_alive = 0;
    FakeDecoder() { ++s_alive; }
    ~FakeDecoder() override { --s_alive; }
    FormatCheckHook getFormatCheckHook() override { return nullptr; }
    ForwardedHook getForwardedHook() override {
        return [](intptr_t a, intptr_t b, intptr_t, intptr_t, intptr_t) -> intptr_t { return a + b; };
    }
    bool getCapabilities(int32_t, DecoderCapabilities* c) override {
        capabilitiesSize = c->videoCapacity;
        return true;
    }
    bool open(const StreamDescription*, void*) override { return s_openAnswer; }
    int32_t capabilitiesSize = 0;
};

// Reports whatever size, profile and level the test sets; the configuration is its first byte.
struct FakeParser : ParameterSetParser {
    static inline VideoFormatKey s_next{0, 0, 0, 0, 7};
    static inline int s_parses = 0;
    bool isSameConfiguration(const StreamFormat* f) override { return parsed && f->configuration[0] == last; }
    bool parse(const StreamFormat* f, int32_t, int32_t) override {
        ++s_parses;
        parsed = true;
        last = f->configuration[0];
        key = s_next;
        return true;
    }
    int32_t width() override { return key.width; }
    int32_t height() override { return key.height; }
    uint8_t profile() override { return key.profile; }
    uint8_t level() override { return key.level; }
    bool parsed = false;
    uint8_t last = 0;
    VideoFormatKey key{};
};

struct FakePresenter : PresenterQuery {
    bool playing = false;
    bool isPlaying() override { return playing; }
};

class MediaEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        MediaEngine::setComponentConstructor(kSoftwareH264Decoder,
                                             [](MediaEngine*) -> MediaComponent* { return new FakeDecoder(); });
        MediaEngine::setComponentConstructor(kH264ParameterSetParser,
                                             [](MediaEngine*) -> MediaComponent* { return new FakeParser(); });
        MediaEngine::setComponentConstructor(kPresenter,
                                             [](MediaEngine*) -> MediaComponent* { return new FakePresenter(); });
        engine = MediaEngine::instance();
        engine->setMonotonicClock(fakeClock);
        g_nowMs = 1000;
    }
    void TearDown() override {
        engine->release();
        for (int32_t t : {kSoftwareH264Decoder, kH264ParameterSetParser, kPresenter})
            MediaEngine::setComponentConstructor(t, nullptr);
    }
    bool playable(uint8_t configuration, VideoFormatKey parsed) {
        FakeParser::s_next = parsed;
        const StreamFormat format{kCodecH264, &configuration, 1};
        return engine->isVideoConfigSupported(&format);
    }
    MediaEngine* engine = nullptr;
};

}  // namespace

TEST_F(MediaEngineTest, SingletonLivesWhileItHasUsers) {
    MediaEngine* second = MediaEngine::instance();
    EXPECT_EQ(second, engine);
    EXPECT_EQ(MediaEngine::userCount(), 2);
    second->release();
    EXPECT_EQ(MediaEngine::userCount(), 1);
    engine->release();
    EXPECT_EQ(MediaEngine::userCount(), 0);
    engine = MediaEngine::instance();  // a new engine for TearDown
    EXPECT_EQ(MediaEngine::userCount(), 1);
    EXPECT_EQ(engine->settings()->maxBufferMs, 30000);
}

TEST_F(MediaEngineTest, FactoryAndRegistry) {
    EXPECT_EQ(engine->createComponent(4), nullptr);
    EXPECT_EQ(engine->createComponent(99), nullptr);
    EXPECT_EQ(engine->createComponent(-1), nullptr);
    EXPECT_EQ(engine->registry()->count(), 0u);
    EXPECT_FALSE(MediaEngine::setComponentConstructor(4, nullptr));

    MediaComponent* a = engine->createComponent(kSoftwareH264Decoder);
    MediaComponent* b = engine->createComponent(kPresenter);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->engine(), engine);
    EXPECT_EQ(a->typeId(), kSoftwareH264Decoder);
    FakePresenter external;
    EXPECT_TRUE(engine->registerExternalComponent(kBoxStreamReader, &external));
    EXPECT_FALSE(engine->registerExternalComponent(kHTTPSource, &external));
    ASSERT_EQ(engine->registry()->count(), 3u);
    EXPECT_EQ(engine->registry()->entryAt(2).typeId, kBoxStreamReader);

    engine->destroyComponent(a);  // later entries move up in order
    EXPECT_EQ(engine->registry()->entryAt(0).component, b);
    EXPECT_EQ(engine->registry()->entryAt(1).component, &external);
    EXPECT_TRUE(engine->unregisterComponent(&external));
    EXPECT_FALSE(engine->unregisterComponent(&external));
    engine->destroyComponent(b);
    EXPECT_EQ(engine->registry()->count(), 0u);
    // A component without an entry is still deleted (ASan reports a leak otherwise).
    engine->destroyComponent(new FakePresenter());
    engine->destroyComponent(nullptr);
}

TEST_F(MediaEngineTest, PresentersAnswerWhetherAnyPlays) {
    auto* p1 = static_cast<FakePresenter*>(engine->createComponent(kPresenter));
    auto* p2 = static_cast<FakePresenter*>(engine->createComponent(kPresenter));
    EXPECT_FALSE(engine->isAnyPresenterPlaying());
    p2->playing = true;
    EXPECT_TRUE(engine->isAnyPresenterPlaying());
    engine->destroyComponent(p1);
    engine->destroyComponent(p2);
}

TEST_F(MediaEngineTest, FailureListRefusesStreamsAtLeastAsLarge) {
    const VideoFormatKey hd{1920, 1080, 100, 41, 7};
    const VideoFormatKey small{1280, 720, 100, 31, 7};
    EXPECT_TRUE(playable(1, hd));
    engine->reportFormatFailure(1920, 1080, 100, 40, 7);
    g_nowMs += 21000;
    engine->reportFormatFailure(1920, 1080, 100, 40, 7);  // too late: re-arms only
    EXPECT_EQ(engine->failureCount(), 0u);
    g_nowMs += 5000;
    engine->reportFormatFailure(1920, 1080, 100, 40, 7);
    ASSERT_EQ(engine->failureCount(), 1u);
    EXPECT_FALSE(playable(2, hd));
    EXPECT_TRUE(playable(3, small));
    // The same configuration again gives the cached answer without parsing.
    const int parses = FakeParser::s_parses;
    EXPECT_TRUE(playable(3, hd));
    EXPECT_EQ(FakeParser::s_parses, parses);
    // Other codecs are not checked.
    const uint8_t none = 0;
    const StreamFormat other{42, &none, 1};
    EXPECT_TRUE(engine->isVideoConfigSupported(&other));

    // A smaller confirmed failure of the same profile and level replaces the larger entry.
    engine->reportFormatFailure(1280, 720, 100, 40, 7);
    engine->reportFormatFailure(1280, 720, 100, 40, 7);
    ASSERT_EQ(engine->failureCount(), 1u);
    EXPECT_EQ(engine->failureAt(0).width, 1280);
    // A larger one is covered by the entry and changes nothing.
    engine->reportFormatFailure(3840, 2160, 100, 40, 7);
    engine->reportFormatFailure(3840, 2160, 100, 40, 7);
    EXPECT_EQ(engine->failureCount(), 1u);
}

TEST(VideoFormatKeyTest, Order) {
    struct Case {
        VideoFormatKey a, b;
        int32_t order;
    };
    const Case cases[] = {
        {{1920, 1080, 100, 40, 7}, {1920, 1080, 100, 40, 8}, kFormatsUnrelated},
        {{1920, 1080, 100, 40, 7}, {1080, 1920, 100, 40, 7}, kFormatsSame},
        {{1920, 1080, 100, 41, 7}, {1920, 1080, 100, 40, 7}, kFirstCovers},
        {{1280, 720, 100, 31, 7}, {1920, 1080, 100, 40, 7}, kSecondCovers},
        {{1280, 720, 100, 41, 7}, {1920, 1080, 100, 40, 7}, kFormatsUnrelated},
        // Profiles compare signed: 200 is below 100.
        {{1920, 1080, 200, 40, 7}, {1920, 1080, 100, 40, 7}, kSecondCovers},
    };
    for (const Case& c : cases)
        EXPECT_EQ(compareVideoFormats(c.a, c.b), c.order) << c.a.width << " " << int(c.a.profile);
}

TEST_F(MediaEngineTest, ChooseDecoderWalksTheTable) {
    StreamDescription h264{kCodecH264, kNoCodec, 0, true};
    int32_t row = 0;
    MediaComponent* decoder = MediaEngine::chooseDecoder(engine, &h264, nullptr, &row);
    ASSERT_NE(decoder, nullptr);
    EXPECT_EQ(decoder->typeId(), kSoftwareH264Decoder);
    EXPECT_EQ(row, 2);
    EXPECT_EQ(static_cast<FakeDecoder*>(decoder)->capabilitiesSize, 16);
    engine->destroyComponent(decoder);

    StreamDescription hevc{kCodecHEVC, kNoCodec, 0, false};
    row = 0;
    EXPECT_EQ(MediaEngine::chooseDecoder(engine, &hevc, nullptr, &row), nullptr);
    row = 8;
    EXPECT_EQ(MediaEngine::chooseDecoder(engine, &h264, nullptr, &row), nullptr);

    // A decoder that fails to open is destroyed and leaves no registry entry behind.
    FakeDecoder::s_openAnswer = false;
    row = 0;
    EXPECT_EQ(MediaEngine::chooseDecoder(engine, &h264, nullptr, &row), nullptr);
    FakeDecoder::s_openAnswer = true;
    EXPECT_EQ(FakeDecoder::s_alive, 0);
    EXPECT_EQ(engine->registry()->count(), 0u);
}

TEST_F(MediaEngineTest, HooksAndAudioDecoders) {
    EXPECT_EQ(engine->callDecoderHook(2, 3, 0, 0, 0), 0);
    engine->captureDecoderHooks(nullptr);  // a temporary type-7 decoder gives its hooks
    EXPECT_EQ(engine->callDecoderHook(2, 3, 0, 0, 0), 5);
    EXPECT_EQ(FakeDecoder::s_alive, 0);
    EXPECT_FALSE(engine->hasAudioDecoder(true));
    EXPECT_FALSE(engine->hasAudioDecoder(false));
}

TEST_F(MediaEngineTest, RegistryFromManyThreads) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([this] {
            for (int r = 0; r < kRounds; ++r) {
                MediaComponent* c = engine->createComponent(kPresenter);
                engine->isAnyPresenterPlaying();
                engine->destroyComponent(c);
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(engine->registry()->count(), 0u);
}
