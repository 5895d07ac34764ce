// Decoding 0.6 s ADTS files to float PCM, ours beside libavcodec's "aac" (float) and "aac_fixed"
// decoders: LC stereo at 44.1 kHz (ffmpeg-made), Main with prediction at 44.1 kHz, and HE-AAC at 22.05 kHz core rate
// with an SBR pair (real-valued, our default, and complex) and with parametric stereo (see tests/data/README.md). The
// counter x_realtime_per_channel is seconds of one channel decoded per second of work.
#include "codecs/aac/AacDecoder.h"

#include "benchreport/RatioReporter.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

const std::vector<uint8_t>& file(const char* name) {
    static std::vector<uint8_t> files[4];
    static const char* const kNames[4] = {"lc_stereo_44k.aac", "main_pred_44k.aac", "he_pair_22k.aac", "he_ps_22k.aac"};
    for (int i = 0; i < 4; ++i) {
        if (std::string(name) != kNames[i]) continue;
        if (files[i].empty()) {
            std::ifstream in(std::string(QUENTH_AAC_BENCH_DATA) + "/" + name, std::ios::binary);
            files[i].assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        return files[i];
    }
    static const std::vector<uint8_t> none;
    return none;
}

// Samples per channel decoded, times channels, over the rate: channel-seconds of one pass.
double channelSeconds(size_t samplesAllChannels) { return static_cast<double>(samplesAllChannels) / 44100.0; }

size_t decodeOurs(const char* name, int sbrMode) {
    const std::vector<uint8_t>& bytes = file(name);
    AacDecoder decoder;
    AacDecoderParams params{6, 2, 1, 0};
    decoder.SetParams(&params);
    decoder.SetSbrProcessingMode(sbrMode);
    AacStreamConfig config;
    config.configData = bytes.data();
    config.configLength = static_cast<int32_t>(bytes.size());
    decoder.SetConfig(&config);
    AacStreamFormat format{0, 2, config.sampleRate, config.channelConfig};
    decoder.SetFormat(&format);
    AacInputBuffer input{bytes.data(), 0, static_cast<int32_t>(bytes.size()), 0};
    static std::vector<uint8_t> pcm(0x60000);
    size_t samples = 0;
    for (;;) {
        AacFrameInfo frame;
        if (decoder.ParseFrame(&input, &frame) != 0) break;
        AacOutputBuffer output{pcm.data(), 0, 0, static_cast<int32_t>(pcm.size())};
        AacPcmInfo info;
        if (decoder.DecodeFrame(&output, &info) != 0) break;
        samples += static_cast<size_t>(info.samples) * info.channels;
    }
    return samples;
}

size_t decodePeer(const char* name, const char* fileName) {
    const std::vector<uint8_t>& bytes = file(fileName);
    const AVCodec* codec = avcodec_find_decoder_by_name(name);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    avcodec_open2(ctx, codec, nullptr);
    AVCodecParserContext* parser = av_parser_init(codec->id);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    size_t samples = 0;
    const uint8_t* p = bytes.data();
    int left = static_cast<int>(bytes.size());
    auto drain = [&] {
        while (avcodec_receive_frame(ctx, frame) == 0) samples += static_cast<size_t>(frame->nb_samples) * 2;
    };
    while (left > 0) {
        uint8_t* out = nullptr;
        int outSize = 0;
        const int used = av_parser_parse2(parser, ctx, &out, &outSize, p, left, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
        p += used;
        left -= used;
        if (outSize > 0) {
            packet->data = out;
            packet->size = outSize;
            avcodec_send_packet(ctx, packet);
            drain();
        }
    }
    avcodec_send_packet(ctx, nullptr);
    drain();
    av_frame_free(&frame);
    av_packet_free(&packet);
    av_parser_close(parser);
    avcodec_free_context(&ctx);
    return samples;
}

void report(benchmark::State& state, size_t samples) {
    state.counters["x_realtime_per_channel"] =
        benchmark::Counter(channelSeconds(samples), benchmark::Counter::kIsIterationInvariantRate);
}

void OursDecode(benchmark::State& state, const char* fileName, int sbrMode = 0) {
    size_t samples = 0;
    for (auto _ : state) benchmark::DoNotOptimize(samples = decodeOurs(fileName, sbrMode));
    if (samples == 0) state.SkipWithError("nothing decoded");
    report(state, samples);
}

void PeerDecode(benchmark::State& state, const char* name, const char* fileName) {
    size_t samples = 0;
    for (auto _ : state) benchmark::DoNotOptimize(samples = decodePeer(name, fileName));
    if (samples == 0) state.SkipWithError("nothing decoded");
    report(state, samples);
}

}  // namespace

BENCHMARK_CAPTURE(OursDecode, Lc, "lc_stereo_44k.aac")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OursDecode, LcFixed, "lc_stereo_44k.aac")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OursDecode, Main, "main_pred_44k.aac")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OursDecode, He, "he_pair_22k.aac")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OursDecode, HeFixed, "he_pair_22k.aac")->Unit(benchmark::kMillisecond);
// The pair processed complex, as libavcodec processes it (real-valued is our default).
BENCHMARK_CAPTURE(OursDecode, HeComplex, "he_pair_22k.aac", 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OursDecode, Ps, "he_ps_22k.aac")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OursDecode, PsFixed, "he_ps_22k.aac")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PeerDecode, Lc, "aac", "lc_stereo_44k.aac")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PeerDecode, LcFixed, "aac_fixed", "lc_stereo_44k.aac")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PeerDecode, Main, "aac", "main_pred_44k.aac")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PeerDecode, He, "aac", "he_pair_22k.aac")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PeerDecode, HeFixed, "aac_fixed", "he_pair_22k.aac")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PeerDecode, HeComplex, "aac", "he_pair_22k.aac")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PeerDecode, Ps, "aac", "he_ps_22k.aac")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PeerDecode, PsFixed, "aac_fixed", "he_ps_22k.aac")->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchreport::CRatioReporter reporter;
    if (!benchreport::runBenchmarks(argc, argv, reporter, benchreport::kInterleavedRepetitions)) return 1;
    // "Lc", "Main", "He" and "Ps" are beside libavcodec's float decoder, "LcFixed", "HeFixed" and "PsFixed"
    // (the same runs of ours) beside its fixed one.
    benchreport::printOursBesidePeer(reporter, "ms per 0.6 s stereo file", 1e3, "libavcodec aac / aac_fixed");
    return 0;
}
