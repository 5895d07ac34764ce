// Received G.711 and Speex packets through the speaker's jitter buffer, pulled a frame at a time
// as an output device would, on a clock the test moves: packets play once and in order, a lost one
// is concealed, a long loss is concealed five frames and then falls silent, and the buffered time
// of decoded formats stays inside its target.
#include <gtest/gtest.h>

#include <speex/speex.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "codecs/g711/G711.h"
#include "core/capture/Speaker.h"
#include "core/capture/SpeakerProvider.h"
#include "core/sndmix/SoundMixHost.h"
#include "core/sndmix/testing/SoundMixTesting.h"
#include "core/video/TCMessage.h"
#include "platform/PlatformClock.h"
#include "platform/PlayerTrace.h"

namespace {

class ScriptedSpeakerProvider final : public SpeakerProvider {
public:
    using SpeakerProvider::SpeakerProvider;
    bool Open() override { return opens; }
    void Stop(bool) override {
        for (SpeakerBuffer* buffer : queued) m_speaker->BufferPlayed(buffer);
        queued.clear();
    }
    void Close() override {}
    void Pause() override { paused = true; }
    void Resume() override { paused = false; }
    bool IsPaused() const override { return paused; }
    void Queue(SpeakerBuffer* buffer) override { queued.push_back(buffer); }
    bool paused = false;
    bool opens = true;
    std::vector<SpeakerBuffer*> queued;
};

std::atomic<uint64_t> g_micros{10'000'000};
uint64_t Clock() { return g_micros; }

constexpr uint8_t kUlaw = 0x82;
constexpr int kG711Frame = 80;

int16_t PacketValue(int k) { return int16_t(1000 + 100 * k); }

TCMessage* G711Packet(int k) {
    std::vector<uint8_t> payload(1 + kG711Frame, linearToUlaw(PacketValue(k)));
    payload[0] = kUlaw;
    return TCMessage::Create(TCMessage::kTypeAudio, uint32_t(k * 10), 1, payload.data(), uint32_t(payload.size()));
}

std::atomic<bool> g_concealed{false};

// Packet k of a wideband Speex stream of `frames` frames a packet, stamped by its place.
TCMessage* SpeexPacket(void* encoder, SpeexBits* bits, int k, int frames) {
    speex_bits_reset(bits);
    int16_t frame[320];
    for (int f = 0; f < frames; ++f) {
        for (int i = 0; i < 320; ++i) frame[i] = int16_t(8000 * std::sin(((k * frames + f) * 320 + i) * 0.4));
        speex_encode_int(encoder, frame, bits);
    }
    speex_bits_insert_terminator(bits);
    std::vector<uint8_t> payload(1 + size_t(speex_bits_nbytes(bits)));
    payload[0] = 0xB2;
    speex_bits_write(bits, reinterpret_cast<char*>(payload.data() + 1), int(payload.size() - 1));
    return TCMessage::Create(TCMessage::kTypeAudio, uint32_t(k * frames * 20), 1, payload.data(),
                             uint32_t(payload.size()));
}

// What one pull gave: the packet it decoded ("7", known by the time stamp the pull gave the
// frame), a concealed frame ("C": the pull said so) or nothing ("-").
std::string Classify(int32_t samples, const SpeakerBuffer& buffer) {
    if (samples <= 0) return "-";
    if (g_concealed.exchange(false)) return "C";
    return std::to_string((buffer.endTimestamp - 10) / 10);
}

struct Case {
    const char* name;
    int packets;
    std::vector<int> lost;
    // Ticks (of 10 ms) each packet arrives late by.
    std::map<int, int> late;
};

// Runs a case: at each 10 ms tick the packets due arrive, then the device pulls one frame.
std::vector<std::string> Pull(const Case& c, int ticks) {
    Speaker speaker([](Speaker* s) -> SpeakerProvider* { return new ScriptedSpeakerProvider(s); });
    std::map<int, std::vector<int>> arrivals;
    for (int k = 0; k < c.packets; ++k) {
        if (std::find(c.lost.begin(), c.lost.end(), k) != c.lost.end()) continue;
        const auto late = c.late.find(k);
        arrivals[k + (late != c.late.end() ? late->second : 0)].push_back(k);
    }
    SpeakerBuffer staging(4096);
    std::vector<std::string> heard;
    // The jitter buffer builds its margin over the first pulls (packets that come just in time
    // are concealed there while it does): what is heard counts from then on.
    constexpr int kWarmUp = 10;
    for (int t = 0; t < ticks; ++t) {
        for (int k : arrivals[t]) speaker.PlayMessage(G711Packet(k));
        g_concealed = false;
        const int32_t samples = speaker.DecodeFromJitterBuffer(&staging);
        const std::string pulled = Classify(samples, staging);
        if (t >= kWarmUp) heard.push_back(pulled);
        g_micros += 10'000;
    }
    return heard;
}

// The packets heard, in the order heard.
std::vector<int> Played(const std::vector<std::string>& heard) {
    std::vector<int> played;
    for (const std::string& h : heard) {
        if (h != "C" && h != "-") played.push_back(std::stoi(h));
    }
    return played;
}

// Pulls between the first and the last packet heard that were not a packet.
std::string Gaps(const std::vector<std::string>& heard) {
    std::string gaps;
    bool started = false;
    for (const std::string& h : heard) {
        if (h != "C" && h != "-") {
            started = true;
            gaps += ".";
        } else if (started) {
            gaps += h;
        }
    }
    while (!gaps.empty() && gaps.back() != '.') gaps.pop_back();
    return gaps;
}

}  // namespace

TEST(SpeakerJitter, PacketsPlayOnceInOrderAndLossesAreConcealedUpToFiveFrames) {
    SetMonotonicSourceForTesting(&Clock);
    SetPlayerTraceObserver([](const char* line) {
        if (std::strstr(line, "JB missing") != nullptr || std::strstr(line, "JB insertion") != nullptr ||
            std::strstr(line, "Additional interpolation") != nullptr) {
            g_concealed = true;
        }
    });
    struct Expect {
        Case c;
        std::vector<int> played;
        std::string gaps;
    };
    // Packets from 10 on: the first heard after the warm-up.
    auto range = [](int from, int to, std::vector<int> gone) {
        std::vector<int> kept;
        for (int k = from; k < to; ++k) {
            if (std::find(gone.begin(), gone.end(), k) == gone.end()) kept.push_back(k);
        }
        return kept;
    };
    const Expect rows[] = {
        {{"steady", 50, {}, {}}, range(10, 50, {}), std::string(40, '.')},
        {{"one lost", 50, {20}, {}}, range(10, 50, {20}), std::string(10, '.') + "C" + std::string(29, '.')},
        {{"six lost", 50, {20, 21, 22, 23, 24, 25}, {}},
         range(10, 50, {20, 21, 22, 23, 24, 25}),
         std::string(10, '.') + "CCCCC-" + std::string(24, '.')},
    };
    for (const Expect& row : rows) {
        SCOPED_TRACE(row.c.name);
        const std::vector<std::string> heard = Pull(row.c, 60);
        EXPECT_EQ(Played(heard), row.played) << ::testing::PrintToString(heard);
        EXPECT_EQ(Gaps(heard), row.gaps) << ::testing::PrintToString(heard);
    }
    // Arrivals up to 200 ms late, a twentieth of them lost: each packet heard at most once, in
    // order, and no silent pull between the first and the last.
    Case jittery{"jittery", 120, {}, {}};
    for (int k = 0; k < 120; ++k) {
        if (k % 20 == 7) jittery.lost.push_back(k);
        jittery.late[k] = (k * 7) % 21;
    }
    std::vector<std::string> heard = Pull(jittery, 200);
    // The buffer first grows to cover the lateness it sees; from packet 10 on every packet plays
    // in order and each lost one is one concealed frame, with no silence between.
    const auto from = std::find(heard.begin(), heard.end(), "10");
    ASSERT_NE(from, heard.end()) << ::testing::PrintToString(heard);
    heard.erase(heard.begin(), from);
    std::vector<int> lostLater;
    for (int k : jittery.lost) {
        if (k >= 10) lostLater.push_back(k);
    }
    std::vector<int> expected;
    for (int k = 10; k < 120; ++k) {
        if (std::find(lostLater.begin(), lostLater.end(), k) == lostLater.end()) expected.push_back(k);
    }
    EXPECT_EQ(Played(heard), expected) << ::testing::PrintToString(heard);
    const std::string gaps = Gaps(heard);
    EXPECT_EQ(gaps.find('-'), std::string::npos) << gaps;
    EXPECT_EQ(size_t(std::count(gaps.begin(), gaps.end(), 'C')), lostLater.size()) << gaps;
    SetPlayerTraceObserver(nullptr);
    SetMonotonicSourceForTesting(nullptr);
}

TEST(SpeakerJitter, ASpeexPacketOfTwoFramesPlaysBothAndSetsTheSpan) {
    SetMonotonicSourceForTesting(&Clock);
    Speaker speaker([](Speaker* s) -> SpeakerProvider* { return new ScriptedSpeakerProvider(s); });
    void* encoder = speex_encoder_init(&speex_wb_mode);
    SpeexBits bits;
    speex_bits_init(&bits);
    SpeakerBuffer staging(4096);
    int decoded = 0;
    for (int k = 0; k < 20; ++k) {
        speaker.PlayMessage(SpeexPacket(encoder, &bits, k, 2));
        for (int pull = 0; pull < 2; ++pull) {
            if (speaker.DecodeFromJitterBuffer(&staging) == 320) ++decoded;
            g_micros += 20'000;
        }
    }
    speex_bits_destroy(&bits);
    speex_encoder_destroy(encoder);
    EXPECT_EQ(speaker.packetSpan(), 40);
    EXPECT_GE(decoded, 36);
    SetMonotonicSourceForTesting(nullptr);
}

// Packets that queued up before the output began to pull (a device slow to start) play in order
// whatever their frame count: each pull gives a frame of the stream, none is concealed or silent,
// and what the buffer skips to shorten its delay is no more than had queued up.
TEST(SpeakerJitter, SpeexPacketsQueuedBeforeTheFirstPullPlayEveryFrameInOrder) {
    SetMonotonicSourceForTesting(&Clock);
    SetPlayerTraceObserver([](const char* line) {
        if (std::strstr(line, "JB missing") != nullptr || std::strstr(line, "JB insertion") != nullptr ||
            std::strstr(line, "Additional interpolation") != nullptr) {
            g_concealed = true;
        }
    });
    constexpr int kQueued = 15;
    constexpr int kPulls = 120;
    for (int frames : {1, 2, 3}) {
        SCOPED_TRACE(frames);
        Speaker speaker([](Speaker* s) -> SpeakerProvider* { return new ScriptedSpeakerProvider(s); });
        void* encoder = speex_encoder_init(&speex_wb_mode);
        SpeexBits bits;
        speex_bits_init(&bits);
        int sent = 0;
        for (; sent < kQueued; ++sent) speaker.PlayMessage(SpeexPacket(encoder, &bits, sent, frames));
        SpeakerBuffer staging(4096);
        std::string heard;
        std::vector<int32_t> ends;
        g_concealed = false;
        for (int pull = 0; pull < kPulls; ++pull) {
            // One packet more each packet's time: the queue stays as long as it began.
            if (pull % frames == 0) speaker.PlayMessage(SpeexPacket(encoder, &bits, sent++, frames));
            const int32_t samples = speaker.DecodeFromJitterBuffer(&staging);
            heard += samples != 320 ? '-' : g_concealed.exchange(false) ? 'C' : '.';
            ends.push_back(staging.endTimestamp);
            g_micros += 20'000;
        }
        EXPECT_EQ(heard, std::string(kPulls, '.'));
        int32_t skipped = 0;
        for (size_t i = 1; i < ends.size(); ++i) {
            ASSERT_GE(ends[i] - ends[i - 1], 20) << "pull " << i;
            skipped += ends[i] - ends[i - 1] - 20;
        }
        EXPECT_LE(skipped, kQueued * frames * 20);
        EXPECT_EQ(speaker.packetSpan(), 20 * frames);
        speex_bits_destroy(&bits);
        speex_encoder_destroy(encoder);
    }
    SetPlayerTraceObserver(nullptr);
    SetMonotonicSourceForTesting(nullptr);
}

// Received messages that are not audio the speaker can play are dropped, never read past.
TEST(SpeakerMessages, MalformedMessagesAreDropped) {
    Speaker speaker([](Speaker* s) -> SpeakerProvider* { return new ScriptedSpeakerProvider(s); });
    const std::vector<std::vector<uint8_t>> messages = {
        {}, {0x82}, {0x92, 1, 2, 3}, {0xF2, 0}, {0xA2}, {0xA2, 1, 9, 9}, {0x0F, 0, 0, 0, 0},
    };
    for (const auto& payload : messages) {
        speaker.PlayMessage(TCMessage::Create(TCMessage::kTypeAudio, 0, 1, payload.data(), uint32_t(payload.size())));
    }
    std::vector<uint8_t> large(1 + Speaker::kJitterPacketRoom + 1, 0x55);
    large[0] = 0x82;
    speaker.PlayMessage(TCMessage::Create(TCMessage::kTypeAudio, 0, 1, large.data(), uint32_t(large.size())));
    SpeakerBuffer staging(4096);
    EXPECT_LE(speaker.DecodeFromJitterBuffer(&staging), 80);
}

// A message that queues nothing answers its frame's samples counted at 44 kHz; a queued one its
// milliseconds.
TEST(SpeakerMessages, AMessageThatQueuesNothingAnswersItsSamplesAt44kHz) {
    struct Row {
        const char* name;
        uint8_t byte;
        int32_t frames;  // 16-bit frames of the payload
        bool opens;
        int32_t answer;
    };
    const Row rows[] = {
        {"queued: 20 ms at 44 kHz", 0x3F, 882, true, 20},
        {"device does not open, 44 kHz stereo", 0x3F, 882, false, 882},
        {"device does not open, 11 kHz stereo", 0x37, 220, false, 880},
        {"device does not open, 5.5 kHz mono", 0x32, 110, false, 880},
    };
    for (const Row& row : rows) {
        Speaker speaker([&row](Speaker* s) -> SpeakerProvider* {
            auto* provider = new ScriptedSpeakerProvider(s);
            provider->opens = row.opens;
            return provider;
        });
        const size_t frameBytes = (row.byte & 1) ? 4 : 2;
        std::vector<uint8_t> payload(1 + size_t(row.frames) * frameBytes, 0);
        payload[0] = row.byte;
        EXPECT_EQ(speaker.PlayMessage(
                      TCMessage::Create(TCMessage::kTypeAudio, 0, 1, payload.data(), uint32_t(payload.size()))),
                  row.answer)
            << row.name;
    }
}

// With the administrator's LogAudioMessages on, every queued buffer writes its line.
TEST(SpeakerMessages, LogAudioMessagesTracesEachQueuedBuffer) {
    std::vector<std::string> lines;
    SetPlayerTraceObserver([&](const char* line) {
        if (std::strstr(line, "Playing audio stream") != nullptr) lines.emplace_back(line);
    });
    // 20 ms of 44.1 kHz 16-bit stereo PCM, silent.
    std::vector<uint8_t> payload(1 + 882 * 4, 0);
    payload[0] = 0x3F;
    Speaker speaker([](Speaker* s) -> SpeakerProvider* { return new ScriptedSpeakerProvider(s); });
    for (int k = 0; k < 3; ++k) {
        speaker.SetLogAudioMessages(k > 0);
        speaker.PlayMessage(TCMessage::Create(TCMessage::kTypeAudio, uint32_t(1000 + k * 20), 0x15, payload.data(),
                                              uint32_t(payload.size())));
    }
    SetPlayerTraceObserver(nullptr);
    EXPECT_EQ(lines,
              (std::vector<std::string>{
                  "Playing audio stream: 0x15, timestamp: 1020, duration: 20, bufferTime: 40, startBufferTime: 20\n",
                  "Playing audio stream: 0x15, timestamp: 1040, duration: 20, bufferTime: 60, startBufferTime: 40\n",
              }));
}

// Decoded audio that piles up far past the target plays faster until it catches up: below 1.2
// times the target every message keeps its length, above it the shifter shortens them.
TEST(SpeakerMessages, DecodedAudioFarPastItsTargetIsShortened) {
    SetMonotonicSourceForTesting(&Clock);
    std::vector<std::string> lines;
    SetPlayerTraceObserver([&](const char* line) {
        if (std::strstr(line, "Created sound shifter") != nullptr) lines.emplace_back(line);
    });
    // 20 ms of 44.1 kHz 16-bit stereo little-endian PCM a message, none of it played.
    constexpr uint8_t kPcmStereo44k = 0x3F;
    constexpr int kFrames = 882;
    constexpr int kMessages = 100;
    Speaker speaker([](Speaker* s) -> SpeakerProvider* { return new ScriptedSpeakerProvider(s); });
    std::vector<int32_t> lengths;
    for (int k = 0; k < kMessages; ++k) {
        std::vector<uint8_t> payload(1 + kFrames * 4);
        payload[0] = kPcmStereo44k;
        for (int i = 0; i < kFrames * 2; ++i) {
            const auto v = int16_t(6000 * std::sin((k * kFrames + i / 2) * 0.05));
            std::memcpy(&payload[1 + 2 * i], &v, 2);
        }
        const int32_t before = speaker.bufferedTime();
        speaker.PlayMessage(
            TCMessage::Create(TCMessage::kTypeAudio, uint32_t(k * 20), 1, payload.data(), uint32_t(payload.size())));
        lengths.push_back(speaker.bufferedTime() - before);
        g_micros += 20'000;
    }
    SetPlayerTraceObserver(nullptr);
    SetMonotonicSourceForTesting(nullptr);
    const int32_t target = speaker.target();
    ASSERT_GE(target, ArrivalTracker::kLeastTargetMs);
    // Until the backlog passes 1.2 times the target nothing is shortened.
    const int untouched = target * 12 / 10 / 20;
    for (int k = 0; k < untouched; ++k) EXPECT_EQ(lengths[k], 20) << k;
    EXPECT_EQ(lines, std::vector<std::string>{"Created sound shifter, channels: 2\n"});
    // The tail, past target + 1200 ms, plays 16/15 times as fast: about 19 ms a message.
    int32_t tail = 0;
    for (int k = kMessages - 20; k < kMessages; ++k) tail += lengths[k];
    EXPECT_LT(tail, 20 * 20 * 97 / 100);
    EXPECT_GT(tail, 20 * 20 * 90 / 100);
    EXPECT_LT(speaker.bufferedTime(), kMessages * 20);
}

// With Convert8kAnd16kAudio on, speech is decoded and stretched to 16-bit mono PCM at 11 or 22 kHz
// before it plays; a constant signal stays constant, so the decoded level shows in every sample.
TEST(SpeakerResampling, SpeechPlaysAsPcmAtTheNextPlayableRate) {
    struct Row {
        const char* name;
        std::vector<uint8_t> payload;
        uint8_t byte;    // the format the speaker plays
        int32_t frames;  // the frames the buffer holds
        int16_t level;   // the decoded level every sample holds (0: not a constant signal)
    };
    std::vector<uint8_t> ulaw(1 + kG711Frame, linearToUlaw(1000));
    ulaw[0] = kUlaw;
    std::vector<uint8_t> alaw(1 + 2 * kG711Frame, linearToAlaw(-2000));
    alaw[0] = 0x72;
    // Two 64-byte blocks of 8 kHz speech.
    std::vector<uint8_t> speech(1 + 128, 0);
    speech[0] = 0x52;
    std::vector<uint8_t> speex;
    {
        SpeexBits bits;
        speex_bits_init(&bits);
        void* encoder = speex_encoder_init(&speex_wb_mode);
        TCMessage* packet = SpeexPacket(encoder, &bits, 0, 2);
        speex.assign(packet->Payload(), packet->Payload() + packet->Length());
        DeleteMessage(packet);
        speex_encoder_destroy(encoder);
        speex_bits_destroy(&bits);
    }
    const Row rows[] = {
        {"mu-law 10 ms", ulaw, SpeechResampler::kPcm11k, 110, 1000},
        {"A-law 20 ms", alaw, SpeechResampler::kPcm11k, 220, -2000},
        {"8 kHz speech, two blocks", speech, SpeechResampler::kPcm11k, 704, 0},
        {"Speex, two frames", speex, SpeechResampler::kPcm22k, 882, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScriptedSpeakerProvider* provider = nullptr;
        Speaker speaker([&](Speaker* s) -> SpeakerProvider* { return provider = new ScriptedSpeakerProvider(s); });
        speaker.SetConvert8kAnd16kAudio(true);
        speaker.PlayMessage(
            TCMessage::Create(TCMessage::kTypeAudio, 100, 1, row.payload.data(), uint32_t(row.payload.size())));
        EXPECT_EQ(speaker.formatByte(), row.byte);
        EXPECT_FALSE(speaker.UsesJitterBuffer());
        ASSERT_NE(provider, nullptr);
        ASSERT_EQ(provider->queued.size(), 1u);
        const SpeakerBuffer& played = *provider->queued[0];
        ASSERT_EQ(played.bytes, row.frames * 2);
        if (row.level == 0) continue;
        std::vector<int16_t> samples(size_t(row.frames));
        std::memcpy(samples.data(), played.data.data(), samples.size() * 2);
        // The G.711 decoder's loss concealment holds its first 30 samples back (silence here).
        const int16_t level = samples.back();
        EXPECT_NEAR(level, row.level, 64);
        EXPECT_TRUE(
            std::all_of(samples.begin() + row.frames / 2, samples.end(), [&](int16_t v) { return v == level; }));
    }
}

// Without the setting speech keeps its format, until an output refuses to open: then the next
// message is resampled.
TEST(SpeakerResampling, AnOutputThatFailsToOpenTurnsResamplingOn) {
    ScriptedSpeakerProvider* provider = nullptr;
    Speaker speaker([&](Speaker* s) -> SpeakerProvider* { return provider = new ScriptedSpeakerProvider(s); });
    speaker.PlayMessage(G711Packet(0));
    EXPECT_EQ(speaker.formatByte(), kUlaw);
    EXPECT_FALSE(speaker.resamplesSpeech());
    ASSERT_NE(provider, nullptr);
    provider->opens = false;
    speaker.PlayMessage(G711Packet(1));
    EXPECT_TRUE(speaker.resamplesSpeech());
    provider->opens = true;
    speaker.PlayMessage(G711Packet(2));
    EXPECT_EQ(speaker.formatByte(), SpeechResampler::kPcm11k);
}

TEST(SpeakerResampling, StretchSamplesInterpolatesFromTheThirdSampleAndHoldsTheLast) {
    struct Row {
        std::vector<int16_t> in;
        int32_t m;
        std::vector<int16_t> out;
    };
    const Row rows[] = {
        {{0, 10, 20, 30}, 4, {0, 10, 20, 30}},
        {{0, 100, 200, 300}, 6, {0, 100, 133, 200, 266, 300}},
        {{5, 7}, 2, {5, 7}},
        {{9}, 3, {9, 0, 9}},
    };
    for (const Row& row : rows) {
        std::vector<int16_t> s(size_t(row.m), 0);
        std::copy(row.in.begin(), row.in.end(), s.begin());
        StretchSamples(s.data(), int32_t(row.in.size()), row.m);
        EXPECT_EQ(s, row.out);
    }
}

namespace {

// A timeline of a character kind with its sound transform, under a parent.
class Timeline final : public SoundTimeline {
public:
    Timeline(int kind, SoundXform xform, Timeline* parent) : m_kind(kind), m_parent(parent) {
        m_settings.xform = xform;
    }
    SoundSettings& GetSoundSettings() override { return m_settings; }
    SoundTimeline* ParentTimeline() override { return m_parent; }
    int CharacterType() override { return m_kind; }

private:
    int m_kind;
    Timeline* m_parent;
    SoundSettings m_settings;
};

}  // namespace

// The samples play through the given transform, else a local microphone's trailer, else the
// owner's timelines whose kinds carry sound settings; the owner's global transform comes last.
TEST(SpeakerTransforms, TheGivenTransformOrTheTrailerOrTheOwnersTimelinesThenTheGlobalOne) {
    Timeline root(kSoundMovieCharacter, SoundXform{50, 100, 0, 0, 100}, nullptr);
    Timeline button(2, SoundXform{10, 100, 0, 0, 100}, &root);
    Timeline clip(kSoundSpriteCharacter, SoundXform{80, 0, 100, 100, 0}, &button);
    FakeSoundPlayer player;
    player.global = SoundXform{50, 100, 0, 0, 100};
    const SoundXform given{20, 100, 0, 0, 100};
    const SoundOwner owner{&clip, &player};
    const SoundOwner alone{&clip, nullptr};
    struct Row {
        const char* name;
        const SoundOwner* owner;
        bool local;
        const SoundXform* xform;
        SoundXform expected;
    };
    const Row rows[] = {
        {"nothing", nullptr, false, nullptr, SoundXform{}},
        {"given, then global", &owner, true, &given, SoundXform{10, 100, 0, 0, 100}},
        {"trailer, then global", &owner, true, nullptr, SoundXform{30, 100, 0, 0, 100}},
        // 80 x 50 (the button's kind has none), the clip's channels swapped; then the global 50.
        {"timelines, then global", &owner, false, nullptr, SoundXform{20, 0, 100, 100, 0}},
        {"timelines without a player", &alone, false, nullptr, SoundXform{40, 0, 100, 100, 0}},
    };
    Speaker speaker([](Speaker* s) -> SpeakerProvider* { return new ScriptedSpeakerProvider(s); });
    // A local microphone's message leaves its trailer (volume 60) for the local rows.
    std::vector<uint8_t> local(1 + 320 + 20, 0);
    local[0] = 0x06;
    const int32_t trailer[5] = {60, 100, 0, 0, 100};
    std::memcpy(local.data() + 1 + 320, trailer, sizeof trailer);
    speaker.PlayMessage(TCMessage::Create(TCMessage::kTypeAudio, 0, 0xFFFFFF, local.data(), uint32_t(local.size())));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const SoundXform got = speaker.SoundTransformFor(row.owner, row.local, row.xform);
        EXPECT_EQ(got.volume, row.expected.volume);
        EXPECT_EQ(got.ll, row.expected.ll);
        EXPECT_EQ(got.lr, row.expected.lr);
        EXPECT_EQ(got.rl, row.expected.rl);
        EXPECT_EQ(got.rr, row.expected.rr);
    }
}
