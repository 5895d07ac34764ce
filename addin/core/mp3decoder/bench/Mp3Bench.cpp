// Ten seconds of 44100 Hz stereo MP3 (lame at 128 kbit/s, made by ffmpeg when the benchmark
// starts) decoded to 16-bit PCM: our decompressor beside ffmpeg's mp3float decoder (with its
// parser, in process) and libmpg123 used directly in feed mode, as our decoder uses it. Each run
// reports how many times faster than real time it goes.
#include <benchmark/benchmark.h>
#include <mpg123.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "benchreport/CommandTimer.h"
#include "benchreport/RatioReporter.h"
#include "core/sndcodec/SoundDecompressorSet.h"

namespace {

constexpr double kSeconds = 10;

const std::vector<uint8_t>& stream() {
    static const std::vector<uint8_t> bytes = [] {
        const auto path = std::filesystem::temp_directory_path() / ("mp3bench_" + std::to_string(::getpid()) + ".mp3");
        std::vector<uint8_t> data;
        if (benchreport::secondsToRun({"/usr/bin/ffmpeg",
                                       "-hide_banner",
                                       "-loglevel",
                                       "error",
                                       "-y",
                                       "-f",
                                       "lavfi",
                                       "-i",
                                       "sine=frequency=440:duration=10:sample_rate=44100",
                                       "-f",
                                       "lavfi",
                                       "-i",
                                       "anoisesrc=duration=10:sample_rate=44100:amplitude=0.05",
                                       "-filter_complex",
                                       "[0][1]amerge=inputs=2",
                                       "-ac",
                                       "2",
                                       "-c:a",
                                       "libmp3lame",
                                       "-b:a",
                                       "128k",
                                       path.string()}) >= 0) {
            std::ifstream in(path, std::ios::binary);
            data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        std::filesystem::remove(path);
        return data;
    }();
    return bytes;
}

void reportRealTime(benchmark::State& state, int64_t frames) {
    state.counters["xRealTime"] =
        benchmark::Counter(kSeconds * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["frames"] = double(frames);
}

void OursDecodeMp3(benchmark::State& state) {
    const auto& mp3 = stream();
    if (mp3.empty()) {
        state.SkipWithError("ffmpeg could not make the MP3 stream");
        return;
    }
    std::vector<int16_t> out(2 * 4096);
    int64_t frames = 0;
    for (auto _ : state) {
        CompressedSoundData block;
        block.format = 0x2F;  // MP3, 44100 Hz, 16-bit, stereo
        block.SetData(mp3.data());
        block.length = static_cast<int32_t>(mp3.size());
        std::unique_ptr<CoreSoundDecompressor> d(CreateCoreSoundDecompressor(0x20, nullptr));
        d->Setup(&block, true, true);
        frames = 0;
        for (int got; (got = d->Decompress(out.data(), 4096)) > 0;) frames += got;
        benchmark::DoNotOptimize(out.data());
    }
    reportRealTime(state, frames);
}

void PeerDecodeMp3(benchmark::State& state) {
    const auto& mp3 = stream();
    const AVCodec* codec = avcodec_find_decoder_by_name("mp3float");
    if (mp3.empty() || !codec) {
        state.SkipWithError("no stream or no mp3float decoder");
        return;
    }
    std::vector<uint8_t> padded(mp3.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    std::copy(mp3.begin(), mp3.end(), padded.begin());
    std::vector<int16_t> out(2 * 1152);
    int64_t frames = 0;
    for (auto _ : state) {
        AVCodecContext* context = avcodec_alloc_context3(codec);
        AVCodecParserContext* parser = av_parser_init(codec->id);
        AVPacket* packet = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        if (!context || !parser || !packet || !frame || avcodec_open2(context, codec, nullptr) < 0) {
            state.SkipWithError("mp3float would not open");
            break;
        }
        frames = 0;
        const uint8_t* at = padded.data();
        int left = static_cast<int>(mp3.size());
        const auto drain = [&] {
            while (avcodec_receive_frame(context, frame) == 0) {
                // To interleaved 16-bit, as ours gives it.
                const auto* l = reinterpret_cast<const float*>(frame->data[0]);
                const auto* r = reinterpret_cast<const float*>(frame->data[1]);
                for (int i = 0; i < frame->nb_samples && i < 1152; ++i) {
                    out[size_t(2 * i)] = int16_t(std::clamp(l[i] * 32768.0f, -32768.0f, 32767.0f));
                    out[size_t(2 * i + 1)] = int16_t(std::clamp(r[i] * 32768.0f, -32768.0f, 32767.0f));
                }
                frames += frame->nb_samples;
                benchmark::DoNotOptimize(out.data());
            }
        };
        while (left > 0) {
            const int used = av_parser_parse2(parser, context, &packet->data, &packet->size, at, left, AV_NOPTS_VALUE,
                                              AV_NOPTS_VALUE, 0);
            if (used < 0) break;
            at += used;
            left -= used;
            if (packet->size > 0 && avcodec_send_packet(context, packet) == 0) drain();
        }
        avcodec_send_packet(context, nullptr);
        drain();
        av_frame_free(&frame);
        av_packet_free(&packet);
        av_parser_close(parser);
        avcodec_free_context(&context);
    }
    reportRealTime(state, frames);
}

void Mpg123DecodeMp3(benchmark::State& state) {
    const auto& mp3 = stream();
    if (mp3.empty()) {
        state.SkipWithError("ffmpeg could not make the MP3 stream");
        return;
    }
    std::vector<uint8_t> out(4 * 4096);
    int64_t frames = 0;
    for (auto _ : state) {
        int error = 0;
        mpg123_handle* handle = mpg123_new(nullptr, &error);
        if (!handle || mpg123_open_feed(handle) != MPG123_OK) {
            state.SkipWithError("libmpg123 would not open");
            mpg123_delete(handle);
            break;
        }
        frames = 0;
        size_t done = 0;
        int result = mpg123_decode(handle, mp3.data(), mp3.size(), out.data(), out.size(), &done);
        frames += int64_t(done / 4);
        while (result != MPG123_ERR && result != MPG123_NEED_MORE) {
            result = mpg123_decode(handle, nullptr, 0, out.data(), out.size(), &done);
            frames += int64_t(done / 4);
            benchmark::DoNotOptimize(out.data());
        }
        mpg123_delete(handle);
    }
    reportRealTime(state, frames);
}

}  // namespace

BENCHMARK(OursDecodeMp3)->Unit(benchmark::kMillisecond);
BENCHMARK(PeerDecodeMp3)->Unit(benchmark::kMillisecond);
BENCHMARK(Mpg123DecodeMp3)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchreport::CRatioReporter reporter;
    if (!benchreport::runBenchmarks(argc, argv, reporter, benchreport::kInterleavedRepetitions)) return 1;
    benchreport::printOursBesidePeer(reporter, "ms per 10 s", 1e3, "mp3float");
    const double ours = reporter.medianRealSeconds("OursDecodeMp3");
    const double direct = reporter.medianRealSeconds("Mpg123DecodeMp3");
    if (ours > 0 && direct > 0)
        std::printf("%-32s %14.1f %14.1f %10.2f\n", "beside libmpg123 directly", ours * 1e3, direct * 1e3,
                    ours / direct);
    return 0;
}
