// The recorder's encoders beside libavcodec driving the same libraries with the same settings:
// H.264 at 720p and 1080p (the bottom-up BGRA frame through libswscale included) beside
// libavcodec's libx264 encoder, and AAC beside libavcodec's aac encoder. The counter
// x_realtime is seconds of recording (20 frames/s, 44100 Hz) encoded per second of work.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "benchreport/RatioReporter.h"
#include "platformplayer/recorder/AacRecordingEncoder.h"
#include "platformplayer/recorder/H264RecordingClient.h"
#include "platformplayer/recorder/H264RecordingEncoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace {

constexpr int kFrames = 10;
constexpr int kFps = 20;

std::vector<uint8_t> Frame(int width, int height, int index) {
    std::vector<uint8_t> frame(size_t(width) * size_t(height) * 4);
    for (size_t i = 0; i < frame.size(); i += 4) {
        const size_t x = (i / 4) % size_t(width);
        frame[i] = uint8_t(x + size_t(index) * 3);
        frame[i + 1] = uint8_t((i / 4) / size_t(width));
        frame[i + 2] = uint8_t(x ^ size_t(index));
        frame[i + 3] = 255;
    }
    return frame;
}

class CountingClient : public H264RecordingClient {
public:
    bool WriteVideoConfig(const uint8_t*, int32_t) override { return true; }
    bool WriteVideoSample(const uint8_t*, int32_t, bool, int64_t) override {
        samples.fetch_add(1);
        return true;
    }
    std::atomic<int> samples{0};
};

void OursH264(benchmark::State& state, int width, int height) {
    const std::vector<uint8_t> source = Frame(width, height, 1);
    for (auto _ : state) {
        CountingClient client;
        H264RecordingEncoder encoder(&client);
        H264RecordingSettings settings;
        settings.width = width;
        settings.height = height;
        encoder.Configure(settings);
        for (int i = 0; i < kFrames; ++i) {
            std::vector<uint8_t> frame = source;
            while (!encoder.Submit(std::move(frame), i * 50)) std::this_thread::yield();
        }
        encoder.WaitForEnd();
        benchmark::DoNotOptimize(client.samples.load());
    }
    state.counters["x_realtime"] =
        benchmark::Counter(double(kFrames) / kFps * double(state.iterations()), benchmark::Counter::kIsRate);
}

void PeerH264(benchmark::State& state, int width, int height) {
    const std::vector<uint8_t> source = Frame(width, height, 1);
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    for (auto _ : state) {
        AVCodecContext* context = avcodec_alloc_context3(codec);
        context->width = width;
        context->height = height;
        context->pix_fmt = AV_PIX_FMT_YUV420P;
        context->time_base = AVRational{1, kFps};
        context->bit_rate = 1000000;
        context->rc_max_rate = 1000000;
        context->rc_buffer_size = 1000000;
        context->gop_size = 80;
        context->max_b_frames = 0;
        context->refs = 1;
        context->thread_count = 1;
        av_opt_set(context->priv_data, "preset", "veryfast", 0);
        av_opt_set(context->priv_data, "tune", "zerolatency", 0);
        av_opt_set(context->priv_data, "profile", "baseline", 0);
        av_opt_set(context->priv_data, "x264-params", "level=41:keyint-min=80:scenecut=0:sliced-threads=0:merange=32",
                   0);
        avcodec_open2(context, codec, nullptr);
        SwsContext* scaler = sws_getContext(width, height, AV_PIX_FMT_BGRA, width, height, AV_PIX_FMT_YUV420P,
                                            SWS_BILINEAR | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
        AVFrame* frame = av_frame_alloc();
        frame->format = AV_PIX_FMT_YUV420P;
        frame->width = width;
        frame->height = height;
        av_frame_get_buffer(frame, 0);
        AVPacket* packet = av_packet_alloc();
        for (int i = 0; i < kFrames; ++i) {
            const uint8_t* top = source.data() + size_t(width) * 4 * size_t(height - 1);
            const uint8_t* const planes[] = {top, nullptr, nullptr, nullptr};
            const int strides[] = {-width * 4, 0, 0, 0};
            av_frame_make_writable(frame);
            sws_scale(scaler, planes, strides, 0, height, frame->data, frame->linesize);
            frame->pts = i;
            avcodec_send_frame(context, frame);
            while (avcodec_receive_packet(context, packet) == 0) av_packet_unref(packet);
        }
        avcodec_send_frame(context, nullptr);
        while (avcodec_receive_packet(context, packet) == 0) av_packet_unref(packet);
        av_packet_free(&packet);
        av_frame_free(&frame);
        sws_freeContext(scaler);
        avcodec_free_context(&context);
    }
    state.counters["x_realtime"] =
        benchmark::Counter(double(kFrames) / kFps * double(state.iterations()), benchmark::Counter::kIsRate);
}

constexpr int kSoundSeconds = 2;

std::vector<int16_t> Tone() {
    std::vector<int16_t> pcm(44100 * kSoundSeconds);
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = int16_t(10000 * std::sin(double(i) * 0.1425));
    return pcm;
}

void OursAac(benchmark::State& state) {
    const std::vector<int16_t> pcm = Tone();
    for (auto _ : state) {
        uint8_t config[8];
        int length = sizeof config;
        auto encoder = AacRecordingEncoder::Open(1, 16, 44100, config, &length);
        std::vector<uint8_t> out(8192);
        for (size_t at = 0; at < pcm.size(); at += 2048) {
            encoder->PutSamples(reinterpret_cast<const uint8_t*>(pcm.data() + at), 2048 * 2);
            while (const int n = encoder->Available()) encoder->Take(out.data(), n);
        }
        encoder->Finish();
        while (const int n = encoder->Available()) encoder->Take(out.data(), n);
    }
    state.counters["x_realtime"] =
        benchmark::Counter(kSoundSeconds * double(state.iterations()), benchmark::Counter::kIsRate);
}

void PeerAac(benchmark::State& state) {
    const std::vector<int16_t> pcm = Tone();
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    for (auto _ : state) {
        AVCodecContext* context = avcodec_alloc_context3(codec);
        context->sample_fmt = AV_SAMPLE_FMT_FLTP;
        context->sample_rate = 44100;
        av_channel_layout_default(&context->ch_layout, 1);
        avcodec_open2(context, codec, nullptr);
        AVFrame* frame = av_frame_alloc();
        frame->format = AV_SAMPLE_FMT_FLTP;
        frame->nb_samples = 1024;
        av_channel_layout_copy(&frame->ch_layout, &context->ch_layout);
        av_frame_get_buffer(frame, 0);
        AVPacket* packet = av_packet_alloc();
        for (size_t at = 0; at + 1024 <= pcm.size(); at += 1024) {
            av_frame_make_writable(frame);
            auto* plane = reinterpret_cast<float*>(frame->data[0]);
            for (int i = 0; i < 1024; ++i) plane[i] = pcm[at + size_t(i)] / 32768.0f;
            frame->pts = int64_t(at);
            avcodec_send_frame(context, frame);
            while (avcodec_receive_packet(context, packet) == 0) av_packet_unref(packet);
        }
        avcodec_send_frame(context, nullptr);
        while (avcodec_receive_packet(context, packet) == 0) av_packet_unref(packet);
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&context);
    }
    state.counters["x_realtime"] =
        benchmark::Counter(kSoundSeconds * double(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK_CAPTURE(OursH264, 720p, 1280, 720)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(PeerH264, 720p, 1280, 720)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(OursH264, 1080p, 1920, 1080)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(PeerH264, 1080p, 1920, 1080)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(OursAac)->Unit(benchmark::kMillisecond);
BENCHMARK(PeerAac)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchreport::CRatioReporter reporter;
    if (!benchreport::runBenchmarks(argc, argv, reporter, benchreport::kInterleavedRepetitions)) return 1;
    benchreport::printOursBesidePeer(reporter, "ms per 10 frames (H.264) or 2 s of sound (AAC)", 1e3,
                                     "libavcodec libx264 / aac");
    return 0;
}
