#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
}

#include "benchreport/RatioReporter.h"
#include "codecs/speech/SpeechCodec.h"

namespace {

constexpr int kFrames = 8000 / kSpeechFrameSamples;  // about one second at 8 kHz

std::vector<int16_t> sound() {
    std::vector<int16_t> s(kFrames * kSpeechFrameSamples);
    for (size_t n = 0; n < s.size(); ++n)
        s[n] = static_cast<int16_t>(8000 * std::sin(2 * std::numbers::pi * 180 * n / 8000.0) +
                                    3000 * std::sin(2 * std::numbers::pi * 1230 * n / 8000.0));
    return s;
}

std::vector<uint8_t> ourFrames(const std::vector<int16_t>& pcm) {
    SpeechCodecHandle* encoder = nullptr;
    createSpeechEncoder(&encoder);
    std::vector<uint8_t> frames(kFrames * kSpeechFrameBytes);
    std::vector<int16_t> block(kSpeechFrameSamples);
    for (int f = 0; f < kFrames; ++f) {
        std::memcpy(block.data(), &pcm[f * kSpeechFrameSamples], sizeof(int16_t) * kSpeechFrameSamples);
        SpeechCodecRequest r{};
        r.samples = block.data();
        r.stream = &frames[f * kSpeechFrameBytes];
        r.streamSize = kSpeechFrameBytes;
        encodeSpeechFrame(encoder, &r);
    }
    destroySpeechEncoder(&encoder);
    return frames;
}

void OursEncode(benchmark::State& state) {
    const auto pcm = sound();
    for (auto _ : state) benchmark::DoNotOptimize(ourFrames(pcm).data());
    state.SetItemsProcessed(state.iterations() * kFrames);
}

void OursDecode(benchmark::State& state) {
    const auto frames = ourFrames(sound());
    std::vector<int16_t> out(kSpeechFrameSamples);
    for (auto _ : state) {
        SpeechCodecHandle* decoder = nullptr;
        createSpeechDecoder(&decoder);
        std::vector<uint8_t> copy = frames;
        for (int f = 0; f < kFrames; ++f) {
            SpeechCodecRequest r{};
            r.samples = out.data();
            r.stream = &copy[f * kSpeechFrameBytes];
            r.streamSize = kSpeechFrameBytes;
            decodeSpeechFrame(decoder, &r);
        }
        destroySpeechDecoder(&decoder);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}

AVCodecContext* openFfmpeg(bool encoder) {
    const AVCodec* codec =
        encoder ? avcodec_find_encoder(AV_CODEC_ID_NELLYMOSER) : avcodec_find_decoder(AV_CODEC_ID_NELLYMOSER);
    AVCodecContext* c = avcodec_alloc_context3(codec);
    c->sample_rate = 8000;
    av_channel_layout_default(&c->ch_layout, 1);
    c->sample_fmt = AV_SAMPLE_FMT_FLT;
    if (avcodec_open2(c, codec, nullptr) < 0) avcodec_free_context(&c);
    return c;
}

void PeerEncode(benchmark::State& state) {
    const auto pcm = sound();
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    for (auto _ : state) {
        AVCodecContext* c = openFfmpeg(true);
        if (!c) {
            state.SkipWithError("no ffmpeg encoder");
            break;
        }
        for (int f = 0; f < kFrames; ++f) {
            frame->nb_samples = kSpeechFrameSamples;
            frame->format = AV_SAMPLE_FMT_FLT;
            av_channel_layout_default(&frame->ch_layout, 1);
            av_frame_get_buffer(frame, 0);
            auto* samples = reinterpret_cast<float*>(frame->data[0]);
            for (int n = 0; n < kSpeechFrameSamples; ++n) samples[n] = pcm[f * kSpeechFrameSamples + n] / 32768.0f;
            avcodec_send_frame(c, frame);
            while (avcodec_receive_packet(c, packet) == 0) av_packet_unref(packet);
            av_frame_unref(frame);
        }
        avcodec_free_context(&c);
    }
    av_packet_free(&packet);
    av_frame_free(&frame);
    state.SetItemsProcessed(state.iterations() * kFrames);
}

void PeerDecode(benchmark::State& state) {
    const auto frames = ourFrames(sound());
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    for (auto _ : state) {
        AVCodecContext* c = openFfmpeg(false);
        if (!c) {
            state.SkipWithError("no ffmpeg decoder");
            break;
        }
        for (int f = 0; f < kFrames; ++f) {
            av_new_packet(packet, kSpeechFrameBytes);
            std::memcpy(packet->data, &frames[f * kSpeechFrameBytes], kSpeechFrameBytes);
            avcodec_send_packet(c, packet);
            av_packet_unref(packet);
            while (avcodec_receive_frame(c, frame) == 0) av_frame_unref(frame);
        }
        avcodec_free_context(&c);
    }
    av_packet_free(&packet);
    av_frame_free(&frame);
    state.SetItemsProcessed(state.iterations() * kFrames);
}

}  // namespace

BENCHMARK(OursEncode);
BENCHMARK(PeerEncode);
BENCHMARK(OursDecode);
BENCHMARK(PeerDecode);

int main(int argc, char** argv) {
    av_log_set_level(AV_LOG_ERROR);  // the encoder's note about its last queued frame on closing
    benchreport::CRatioReporter reporter;
    if (!benchreport::runBenchmarks(argc, argv, reporter, benchreport::kInterleavedRepetitions)) return 1;
    benchreport::printOursBesidePeer(reporter, "us per second of sound", 1e6, "ffmpeg");
    return 0;
}
