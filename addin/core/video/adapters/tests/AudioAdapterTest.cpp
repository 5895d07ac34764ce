// The audio adapter: PCM straight through, G.711 decoded as ffmpeg decodes it (behind the loss
// concealer's delay) and stretched
// from 8000 to 11025 samples a second, AAC frames before a header dropped, one message at a time.
#include <gtest/gtest.h>

#include "TestSamples.h"

#include <cmath>
#include <vector>

#include "core/video/adapters/SWAudioCommonAdapter.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

TEST(SWAudioCommonAdapterTest, PcmGoesStraightThrough) {
    SWAudioCommonAdapter adapter(nullptr);
    AudioFormat output;
    ASSERT_TRUE(adapter.OpenAudio(StreamDescription{}, 0x3f, &output));  // 16-bit stereo 44.1 kHz
    EXPECT_EQ(output.rate, 44100u);
    EXPECT_EQ(output.channels, 2);
    std::vector<uint8_t> payload = {0x3f};
    for (int i = 0; i < 400; ++i) payload.push_back(static_cast<uint8_t>(i * 7));
    ASSERT_TRUE(Offer(adapter, payload, 1000, kSampleAudio));
    EXPECT_FALSE(Offer(adapter, payload, 2000, kSampleAudio));  // one message in hand
    std::vector<uint8_t> out(256);
    AudioReadRequest request{out.data(), 256};
    std::vector<uint8_t> all;
    while (adapter.GetSamples(&request)) {
        if (all.empty()) EXPECT_EQ(request.timeMs, 1000);
        all.insert(all.end(), out.begin(), out.begin() + request.delivered);
    }
    EXPECT_EQ(all, std::vector<uint8_t>(payload.begin() + 1, payload.end()));
    EXPECT_FALSE(adapter.busy());
}

TEST(SWAudioCommonAdapterTest, G711DecodesAsFfmpegAndStretches) {
    std::vector<uint8_t> alaw(320);
    for (size_t i = 0; i < alaw.size(); ++i) alaw[i] = static_cast<uint8_t>(0x55 ^ (i * 3));
    // ffmpeg's A-law decoder on the same bytes.
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_PCM_ALAW);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    context->sample_rate = 8000;
    av_channel_layout_default(&context->ch_layout, 1);
    ASSERT_EQ(avcodec_open2(context, codec, nullptr), 0);
    AVPacket* packet = av_packet_alloc();
    av_new_packet(packet, 320);
    std::copy(alaw.begin(), alaw.end(), packet->data);
    AVFrame* frame = av_frame_alloc();
    ASSERT_EQ(avcodec_send_packet(context, packet), 0);
    ASSERT_EQ(avcodec_receive_frame(context, frame), 0);
    const auto* peer = reinterpret_cast<const int16_t*>(frame->data[0]);

    SWAudioCommonAdapter adapter(nullptr);
    AudioFormat output;
    ASSERT_TRUE(adapter.OpenAudio(StreamDescription{}, 0x72, &output));
    EXPECT_EQ(output.rate, 11025u);
    std::vector<uint8_t> payload = {0x72};
    payload.insert(payload.end(), alaw.begin(), alaw.end());
    ASSERT_TRUE(Offer(adapter, payload, 0, kSampleAudio));
    std::vector<uint8_t> out(4096);
    AudioReadRequest request{out.data(), 4096};
    ASSERT_TRUE(adapter.GetSamples(&request));
    ASSERT_EQ(request.delivered, 441 * 2);
    const auto* ours = reinterpret_cast<const int16_t*>(out.data());
    // The decompressor's loss concealer delays its output by 30 samples: ffmpeg's samples, 30
    // later, stretched. Each of ours lies between the two delayed samples it falls between.
    constexpr int kDelay = 30;
    const auto delayed = [&](int i) { return i < kDelay ? int16_t{0} : peer[i - kDelay]; };
    EXPECT_EQ(ours[0], 0);
    for (int k = 0; k < 441; ++k) {
        const double position = k * 319.0 / 440.0;
        const int i = static_cast<int>(position);
        const int j = std::min(i + 1, 319);
        EXPECT_GE(ours[k], std::min(delayed(i), delayed(j)) - 1) << k;
        EXPECT_LE(ours[k], std::max(delayed(i), delayed(j)) + 1) << k;
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
}

TEST(SWAudioCommonAdapterTest, AacFramesBeforeAHeaderAreDropped) {
    SWAudioCommonAdapter adapter(nullptr);
    AudioFormat output;
    ASSERT_TRUE(adapter.OpenAudio(StreamDescription{}, 0xaf, &output));
    EXPECT_EQ(output.rate, 44100u);
    const std::vector<uint8_t> raw = {0xaf, 0x01, 0x21, 0x10, 0x04};
    EXPECT_TRUE(Offer(adapter, raw, 0, kSampleAudio));
    EXPECT_FALSE(adapter.busy());
    const std::vector<uint8_t> header = {0xaf, 0x00, 0x12, 0x10};  // AAC LC, 44.1 kHz, stereo
    EXPECT_TRUE(Offer(adapter, header, 0, kSampleAudio));
    EXPECT_TRUE(adapter.busy());
    // A codec change opens the adapter for the new codec, once the message in hand is used up.
    StreamDescription alaw;
    alaw.audioCodec = 0x72;
    EXPECT_FALSE(adapter.CanSwitchCodec(&alaw, nullptr));
    std::vector<uint8_t> out(4096);
    AudioReadRequest request{out.data(), 4096};
    while (adapter.GetSamples(&request)) {
    }
    ASSERT_TRUE(adapter.CanSwitchCodec(&alaw, nullptr));
    EXPECT_EQ(adapter.outputFormat().rate, 11025u);
    EXPECT_FALSE(adapter.busy());
    StreamDescription other;
    other.decodePath = 1;
    EXPECT_FALSE(adapter.OpenAudio(other, 0xaf, &output));
}

}  // namespace
