#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
}
#include <openssl/evp.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "mediasdk/codec/avdecoders/AudioDecoderComponent.h"
#include "mediasdk/codec/avdecoders/SoftwareH264Decoder.h"
#include "mediasdk/engine/MediaEngine.h"
#include "mediasdk/engine/decoding/ThreadedDecoder.h"
#include "mediasdk/engine/samples/MediaBuffer.h"
#include "mediasdk/engine/samples/MediaSample.h"
#include "mediasdk/engine/video/VideoFrame.h"

using namespace mediasdk;

namespace {

const std::string kData = AVDECODERS_TEST_DATA;
constexpr int64_t kPassLength = 1000000000;  // longer than the stream

// The stream as a demuxer hands it on: configuration samples first, then the packets in file
// order with their presentation times. repeatAudioConfig: the audio configuration again before
// each audio packet, as a transport stream's demuxer hands it on.
std::vector<MediaSample*> demux(const std::string& path, bool repeatAudioConfig = false) {
    std::vector<MediaSample*> samples;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return samples;
    if (avformat_find_stream_info(format, nullptr) < 0) {
        avformat_close_input(&format);
        return samples;
    }
    auto copyOut = [](MediaSample* sample, const uint8_t* data, int size) {
        sample->extra = static_cast<uint8_t*>(std::malloc(size_t(size) + 1));
        std::memcpy(sample->extra, data, size_t(size));
        sample->data = sample->extra;
        sample->size = size;
        return sample;
    };
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVCodecParameters* p = format->streams[i]->codecpar;
        const bool video = p->codec_type == AVMEDIA_TYPE_VIDEO;
        samples.push_back(copyOut(
            new MediaSample(video ? kMediaVideo : kMediaAudio, video ? kSampleAVCConfig : kSampleAudioConfig, 0),
            p->extradata, p->extradata_size));
    }
    AVPacket* packet = av_packet_alloc();
    while (av_read_frame(format, packet) >= 0) {
        const AVStream* stream = format->streams[packet->stream_index];
        const bool video = stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
        const int64_t time = av_rescale_q(packet->pts, stream->time_base, AVRational{1, 1000000000});
        const int32_t kind =
            video ? ((packet->flags & AV_PKT_FLAG_KEY) ? kSampleKeyFrame : kSampleFrame) : kSampleAudioFrame;
        if (!video && repeatAudioConfig)
            samples.push_back(copyOut(new MediaSample(kMediaAudio, kSampleAudioConfig, time),
                                      stream->codecpar->extradata, stream->codecpar->extradata_size));
        // Every other picture lies in a buffer padded as the demuxers pad theirs, which the decoder
        // reads in place; the others are plain copies, which it copies.
        if (video && samples.size() % 2 == 0) {
            MediaBuffer* buffer = MediaBuffer::create(packet->size + 64);
            std::memcpy(buffer->data(), packet->data, size_t(packet->size));
            std::memset(buffer->data() + packet->size, 0, 64);
            buffer->setLength(packet->size);
            samples.push_back(MediaSample::create(kMediaVideo, kind, time, buffer));
        } else {
            samples.push_back(
                copyOut(new MediaSample(video ? kMediaVideo : kMediaAudio, kind, time), packet->data, packet->size));
        }
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&format);
    return samples;
}

std::string md5Of(const VideoFrame* picture) {
    const FramePlanes* planes = picture->planes();
    const int32_t w = picture->getWidth(), h = picture->getHeight();
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    EVP_DigestInit_ex(context, EVP_md5(), nullptr);
    for (int32_t y = 0; y < h; ++y)
        EVP_DigestUpdate(context, planes->y + size_t(y) * size_t(planes->yStride), size_t(w));
    for (int32_t y = 0; y < (h + 1) / 2; ++y)
        EVP_DigestUpdate(context, planes->u + size_t(y) * size_t(planes->uStride), size_t(w + 1) / 2);
    for (int32_t y = 0; y < (h + 1) / 2; ++y)
        EVP_DigestUpdate(context, planes->v + size_t(y) * size_t(planes->vStride), size_t(w + 1) / 2);
    unsigned char digest[16];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context, digest, &length);
    EVP_MD_CTX_free(context);
    char text[33];
    for (int i = 0; i < 16; ++i) std::snprintf(text + 2 * i, 3, "%02x", digest[i]);
    return text;
}

// The hash column of ffmpeg's framemd5 lines.
std::vector<std::string> referenceMd5s() {
    std::ifstream in(kData + "/video.framemd5");
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        out.push_back(line.substr(line.rfind(',') + 2));
    }
    return out;
}

// The stream's listener, and the observer of the decode threads' rounds: a round that ends is
// the moment to look again for pictures, PCM and room in the queues.
class EndListener : public DecoderListener, public DecodeRoundObserver {
public:
    void roundDone() override {
        {
            std::lock_guard<std::mutex> hold(lock);
            ++rounds;
        }
        changed.notify_all();
    }
    // Until a decode round ended after the one counted in seen, or the limit passed.
    bool waitForRound(uint64_t seen, std::chrono::steady_clock::time_point limit) {
        std::unique_lock<std::mutex> hold(lock);
        return changed.wait_until(hold, limit, [&] { return rounds != seen; });
    }
    uint64_t roundsDone() {
        std::lock_guard<std::mutex> hold(lock);
        return rounds;
    }
    void videoDecoderChanged(int32_t, int32_t) override {}
    void endOfStream(int32_t) override {
        {
            std::lock_guard<std::mutex> hold(lock);
            ++ends;
        }
        changed.notify_all();
    }
    void audioFormatChanged(const AudioFormat*) override {}
    void error(int32_t kind, int32_t code, int64_t, bool) override {
        std::lock_guard<std::mutex> hold(lock);
        errors.push_back({kind, code});
    }
    std::mutex lock;
    std::condition_variable changed;
    int ends = 0;
    uint64_t rounds = 0;
    std::vector<std::pair<int32_t, int32_t>> errors;
};

// SNR in dB of ours against the reference (left channels) at the best lag of ours.
double bestSnr(const std::vector<int16_t>& ours, const std::vector<int16_t>& reference, int* lagOut) {
    double best = -100;
    const size_t n = reference.size() / 2;
    for (int lag = 0; lag < 2048; ++lag) {
        double signal = 0, noise = 0;
        // The ends differ by the filters' run-in and run-out; compare the middle.
        for (size_t i = 2000; i + 2000 < n && i + size_t(lag) < ours.size() / 2; ++i) {
            const double want = reference[2 * i], got = ours[2 * (i + size_t(lag))];
            signal += want * want;
            noise += (want - got) * (want - got);
        }
        if (noise > 0 && signal > 0) {
            const double snr = 10 * std::log10(signal / noise);
            if (snr > best) best = snr, *lagOut = lag;
        }
    }
    return best;
}

class FormatListener : public EndListener {
public:
    void audioFormatChanged(const AudioFormat* format) override { formats.push_back(*format); }
    std::vector<AudioFormat> formats;
};

TEST(AudioDecoderComponentTest, PcmSamplesAnnounceTheirFormatAndComeOutInChunks) {
    AudioDecoderComponent component;
    FormatListener listener;
    StreamDescription description{kNoCodec, kCodecPCM, 0, false};
    description.listener = &listener;
    ASSERT_TRUE(component.open(&description, nullptr));
    auto* sample = new MediaSample(kMediaAudio, kSampleAudioFrame, 1000);
    sample->extra = static_cast<uint8_t*>(std::malloc(400));
    for (int i = 0; i < 400; ++i) sample->extra[i] = uint8_t(i);
    sample->data = sample->extra;
    sample->size = 400;
    sample->flags = (3 << 2) | kBlock16Bit | kBlockStereo;  // 44.1 kHz, 16-bit, stereo
    ASSERT_TRUE(component.push(sample, true));
    ASSERT_EQ(listener.formats.size(), 1u);
    EXPECT_EQ(listener.formats[0].sampleRate, 44100u);
    EXPECT_EQ(listener.formats[0].channels, 2);
    EXPECT_EQ(listener.formats[0].bytesPerSample, 2);
    MediaSample* second = new MediaSample(kMediaAudio, kSampleAudioFrame, 2000);
    EXPECT_FALSE(component.push(second, true));  // one sample at a time
    second->release();

    uint8_t out[256];
    AudioChunk chunk{out, sizeof out, 0, 0};
    component.readAudio(&chunk);
    EXPECT_EQ(chunk.produced, 256u);
    EXPECT_EQ(chunk.time, 1000);
    EXPECT_EQ(out[255], 255);
    component.readAudio(&chunk);
    EXPECT_EQ(chunk.produced, 144u);
    EXPECT_EQ(chunk.time, 1000 + 64 * int64_t(1000000000) / 44100);
    EXPECT_EQ(out[0], 0);  // byte 256 of the sample
    component.endOfStream();
    component.readAudio(&chunk);
    EXPECT_EQ(chunk.produced, 0u);
    EXPECT_EQ(listener.ends, 1);
    StreamDescription video{kCodecH264, kNoCodec, 0, false};
    EXPECT_FALSE(component.open(&video, nullptr));
}

struct Decoded {
    std::vector<std::string> md5s;
    std::vector<int64_t> times;
    std::vector<int16_t> pcm;
};

// Offers samples from next on until the decoder refuses one (ending the stream after the last),
// then takes every picture it has ready; true when anything moved.
bool pushAndTakeFrames(ThreadedDecoder* decoder, const std::vector<MediaSample*>& samples, size_t* next, Decoded* out) {
    bool progress = false;
    while (*next < samples.size() && decoder->push(samples[*next], true)) {
        ++*next;
        progress = true;
        if (*next == samples.size()) decoder->endOfStream();
    }
    FrameEntry frame;
    while (decoder->takeFrame(kNextFrameTime, &frame, true)) {
        out->md5s.push_back(md5Of(SoftwareH264Decoder::pictureOf(frame)));
        out->times.push_back(frame.time);
        decoder->releaseFrame(&frame);
        progress = true;
    }
    return progress;
}

// Plays the stream's samples through the decoder as a source and an output would: a refused
// sample is offered again once frames and PCM were taken out. Returns at the end of the stream.
::testing::AssertionResult play(ThreadedDecoder* decoder, EndListener* listener, Decoded* out,
                                bool repeatAudioConfig = false) {
    std::vector<MediaSample*> samples = demux(kData + "/av.mp4", repeatAudioConfig);
    if (samples.size() < 20) return ::testing::AssertionFailure() << "demux gave " << samples.size();
    const int endsBefore = listener->ends;
    size_t next = 0;
    uint8_t buffer[4096];
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        const uint64_t rounds = listener->roundsDone();
        bool progress = pushAndTakeFrames(decoder, samples, &next, out);
        AudioChunk chunk{buffer, sizeof buffer, 0, 0};
        decoder->readAudio(&chunk);
        if (chunk.produced > 0) {
            const auto* pcm = reinterpret_cast<const int16_t*>(buffer);
            out->pcm.insert(out->pcm.end(), pcm, pcm + chunk.produced / 2);
            progress = true;
        }
        {
            std::lock_guard<std::mutex> hold(listener->lock);
            if (listener->ends > endsBefore && next == samples.size()) break;
        }
        // Nothing moved: the decode threads are to act next, and each of their rounds ends with
        // a notice (the end of the stream is reported inside one).
        if (!progress && !listener->waitForRound(rounds, limit)) {
            for (size_t i = next; i < samples.size(); ++i) samples[i]->release();
            return ::testing::AssertionFailure()
                   << "no end of stream; " << next << " of " << samples.size() << " pushed";
        }
    }
    return ::testing::AssertionSuccess();
}

// Two passes of the stream's video through the decoder until count pictures came out.
::testing::AssertionResult playVideo(ThreadedDecoder* decoder, EndListener* listener, Decoded* out, size_t count) {
    std::vector<MediaSample*> samples;
    for (int pass = 0; pass < 2; ++pass)
        for (MediaSample* sample : demux(kData + "/av.mp4")) {
            sample->time += pass * kPassLength;
            if (sample->mediaType == kMediaVideo)
                samples.push_back(sample);
            else
                sample->release();
        }
    size_t next = 0;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (out->md5s.size() < count) {
        const uint64_t rounds = listener->roundsDone();
        const bool progress = pushAndTakeFrames(decoder, samples, &next, out);
        // Nothing moved: the video thread is to act next, and each of its rounds ends with a notice.
        if (!progress && !listener->waitForRound(rounds, limit)) {
            for (size_t i = next; i < samples.size(); ++i) samples[i]->release();
            return ::testing::AssertionFailure() << out->md5s.size() << " of " << count << " pictures";
        }
    }
    for (size_t i = next; i < samples.size(); ++i) samples[i]->release();
    return ::testing::AssertionSuccess();
}

void expectLikeFfmpeg(const Decoded& decoded) {
    EXPECT_EQ(decoded.md5s, referenceMd5s());
    for (size_t i = 1; i < decoded.times.size(); ++i) EXPECT_LT(decoded.times[i - 1], decoded.times[i]) << i;
    std::ifstream in(kData + "/audio44k.s16", std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<int16_t> reference(bytes.size() / 2);
    std::memcpy(reference.data(), bytes.data(), reference.size() * 2);
    int lag = 0;
    const double snr = bestSnr(decoded.pcm, reference, &lag);
    std::printf("PCM: %zu frames (ffmpeg %zu), SNR %.1f dB at a lag of %d frames\n", decoded.pcm.size() / 2,
                reference.size() / 2, snr, lag);
    EXPECT_GT(snr, 28.0);
}

class AvDecodersPeerTest : public ::testing::TestWithParam<int32_t> {
protected:
    void SetUp() override {
        engine = MediaEngine::instance();
        ThreadedDecoder::install();
        SoftwareH264Decoder::install();
        AudioDecoderComponent::install();
        decoder = dynamic_cast<ThreadedDecoder*>(engine->createComponent(kThreadedDecoderType));
        ASSERT_NE(decoder, nullptr);
        decoder->setRoundObserver(&listener);
    }
    void TearDown() override {
        if (decoder != nullptr) decoder->release();
        engine->release();
    }
    MediaEngine* engine = nullptr;
    ThreadedDecoder* decoder = nullptr;
    EndListener listener;
};

// With a queue limit the source is refused and retries; without one everything queues at once.
TEST_P(AvDecodersPeerTest, ThreadedDecoderMatchesFfmpegOnAnH264AndAacStream) {
    StreamDescription description{kCodecH264, kCodecAAC, 0, false};
    description.listener = &listener;
    description.mode = kModeReadyFrames;
    description.maxQueuedMs = GetParam();
    OutputFormat output;
    ASSERT_TRUE(decoder->open(&description, &output));
    EXPECT_EQ(output.sampleRate, 44100u);
    EXPECT_EQ(output.channels, 2);
    EXPECT_EQ(output.bytesPerSample, 2);
    EXPECT_EQ(decoder->videoRow(), 2);

    Decoded first;
    ASSERT_TRUE(play(decoder, &listener, &first));
    expectLikeFfmpeg(first);
    // A seek back to the start plays the same again.
    decoder->flush(0);
    Decoded again;
    ASSERT_TRUE(play(decoder, &listener, &again));
    expectLikeFfmpeg(again);
    // Nothing of the first pass carried over: the AAC decoder's noise substitution draws from a
    // noise source shared by all its instances, so the bands it fills differ a little between the
    // passes; anything carried over (overlap, resampler ring) would show at the start.
    ASSERT_EQ(again.pcm.size(), first.pcm.size());
    auto snrOver = [&](size_t from, size_t to) {
        double signal = 0, noise = 0;
        for (size_t i = from; i < to && i < first.pcm.size(); ++i) {
            signal += double(first.pcm[i]) * first.pcm[i];
            noise += (double(first.pcm[i]) - again.pcm[i]) * (double(first.pcm[i]) - again.pcm[i]);
        }
        return noise == 0 ? 200.0 : 10 * std::log10(signal / noise);
    };
    EXPECT_GT(snrOver(0, first.pcm.size()), 55.0);
    EXPECT_GT(snrOver(0, 2 * 4096), 55.0);
    // The same audio configuration before every packet, as a transport stream's demuxer hands it
    // on, keeps the decoder going: opened again for each, every frame would overlap silence.
    decoder->flush(0);
    Decoded repeated;
    ASSERT_TRUE(play(decoder, &listener, &repeated, true));
    expectLikeFfmpeg(repeated);
    std::lock_guard<std::mutex> hold(listener.lock);
    EXPECT_TRUE(listener.errors.empty());
}

// A second configuration record mid-stream restarts the decoder without losing the pictures it
// still held.
TEST_P(AvDecodersPeerTest, ConfigurationMidStreamKeepsEveryPicture) {
    StreamDescription description{kCodecH264, kNoCodec, 0, false};
    description.listener = &listener;
    description.mode = kModeReadyFrames;
    description.maxQueuedMs = GetParam();
    ASSERT_TRUE(decoder->open(&description, nullptr));
    Decoded decoded;
    // The pass ends when every picture of both passes is out.
    const std::vector<std::string> once = referenceMd5s();
    std::vector<std::string> expected = once;
    expected.insert(expected.end(), once.begin(), once.end());
    ASSERT_TRUE(playVideo(decoder, &listener, &decoded, expected.size()));
    EXPECT_EQ(decoded.md5s, expected);
    for (size_t i = 1; i < decoded.times.size(); ++i) EXPECT_LT(decoded.times[i - 1], decoded.times[i]) << i;
}

// Pictures whose units libavcodec refuses (their length prefixes destroyed) are dropped, and each
// run of them is told once as damaged data (3), not fatal; the pictures around them still come out.
TEST(SoftwareH264DecoderTest, EachRunOfRefusedPicturesIsToldOnce) {
    MediaEngine* engine = MediaEngine::instance();
    SoftwareH264Decoder::install();
    auto* decoder = dynamic_cast<MediaDecoder*>(engine->createComponent(kSoftwareH264Decoder));
    ASSERT_NE(decoder, nullptr);
    EndListener listener;
    StreamDescription description{kCodecH264, kNoCodec, 0, false};
    description.listener = &listener;
    ASSERT_TRUE(decoder->open(&description, nullptr));
    const std::set<int> damaged = {4, 5, 8};  // in decode order: two runs, no key frame
    size_t shown = 0;
    const auto takeAll = [&] {
        FrameEntry frame;
        while (decoder->takeFrame(kNextFrameTime, &frame, true)) {
            ++shown;
            decoder->releaseFrame(&frame);
        }
    };
    int picture = 0;
    for (MediaSample* sample : demux(kData + "/av.mp4")) {
        if (sample->mediaType == kMediaVideo && sample->kind != kSampleAVCConfig) {
            if (damaged.count(picture++) != 0) std::memset(sample->data, 0xFF, 4);
            while (!decoder->push(sample, false)) {
                const size_t before = shown;
                takeAll();
                ASSERT_GT(shown, before) << "refused with no picture to take";
            }
        } else if (sample->mediaType == kMediaVideo) {
            ASSERT_TRUE(decoder->push(sample, false));
        }
        sample->release();
    }
    decoder->endOfStream();
    takeAll();
    const size_t pictures = referenceMd5s().size();
    EXPECT_EQ(size_t(picture), pictures);
    EXPECT_EQ(shown, pictures - damaged.size());
    {
        std::lock_guard<std::mutex> hold(listener.lock);
        const std::pair<int32_t, int32_t> told = {2, kErrorDamagedData};  // 2: the video
        EXPECT_EQ(listener.errors, (std::vector<std::pair<int32_t, int32_t>>{told, told}));
    }
    decoder->release();
    engine->release();
}

INSTANTIATE_TEST_SUITE_P(QueueLimits, AvDecodersPeerTest, ::testing::Values(0, 100),
                         [](const auto& info) { return "maxQueuedMs" + std::to_string(info.param); });

}  // namespace
