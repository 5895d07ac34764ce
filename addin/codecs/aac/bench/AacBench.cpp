// Decoding an LC stereo ADTS file (ffmpeg-made, 0.6 s at 44.1 kHz) to float PCM: ours beside
// libavcodec's "aac" (float) and "aac_fixed" decoders. The counter x_realtime_per_channel is
// seconds of one channel decoded per second of work.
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

const std::vector<uint8_t>& file() {
    static const std::vector<uint8_t> bytes = [] {
        std::ifstream in(std::string(QUENTH_AAC_BENCH_DATA) + "/lc_stereo_44k.aac", std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }();
    return bytes;
}

// Samples per channel decoded, times channels, over the rate: channel-seconds of one pass.
double channelSeconds(size_t samplesAllChannels) { return static_cast<double>(samplesAllChannels) / 44100.0; }

size_t decodeOurs() {
    const std::vector<uint8_t>& bytes = file();
    AacDecoder decoder;
    AacDecoderParams params{6, 2, 1, 0};
    decoder.SetParams(&params);
    AacStreamFormat format{0, 2, 44100, 2};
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

size_t decodePeer(const char* name) {
    const std::vector<uint8_t>& bytes = file();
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

void OursDecode(benchmark::State& state, int) {
    size_t samples = 0;
    for (auto _ : state) benchmark::DoNotOptimize(samples = decodeOurs());
    if (samples == 0) state.SkipWithError("nothing decoded");
    report(state, samples);
}

void PeerDecode(benchmark::State& state, const char* name) {
    size_t samples = 0;
    for (auto _ : state) benchmark::DoNotOptimize(samples = decodePeer(name));
    if (samples == 0) state.SkipWithError("nothing decoded");
    report(state, samples);
}

}  // namespace

BENCHMARK_CAPTURE(OursDecode, Lc, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OursDecode, LcFixed, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PeerDecode, Lc, "aac")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PeerDecode, LcFixed, "aac_fixed")->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchreport::CRatioReporter reporter;
    if (!benchreport::runBenchmarks(argc, argv, reporter, benchreport::kInterleavedRepetitions)) return 1;
    // "Lc" is beside libavcodec's float decoder, "LcFixed" (the same run of ours) beside its fixed one.
    benchreport::printOursBesidePeer(reporter, "ms per 0.6 s stereo file", 1e3, "libavcodec aac / aac_fixed");
    return 0;
}
