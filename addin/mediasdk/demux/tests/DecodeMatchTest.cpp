// What the transport-stream demuxer hands out decodes, through libavcodec opened with our own
// configuration record, to the very pictures ffmpeg decodes from the file (its framemd5 output).
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libavutil/md5.h>
#include <libavutil/mem.h>
}

#include "DemuxTestSupport.h"
#include "mediasdk/demux/M2TSDemuxer.h"
#include "mediasdk/demux/MP4Demuxer.h"
#include "mediasdk/demux/testing/SeekableBlockSource.h"
#include "mediasdk/engine/samples/MediaSample.h"
#include "mediasdk/kernel/IKernel.h"

using namespace mediasdk;

namespace {

using demuxtest::Bytes;

std::vector<std::string> ffmpegFrameHashes(const std::string& path) {
    const std::string out = demuxtest::runCommand("ffmpeg -hide_banner -loglevel error -i '" + path +
                                                  "' -map 0:v -fps_mode passthrough -f framemd5 -");
    std::vector<std::string> hashes;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == '#') continue;
        hashes.push_back(line.substr(line.rfind(' ') + 1));
    }
    return hashes;
}

std::string frameHash(const AVFrame* frame) {
    const int size = av_image_get_buffer_size(AVPixelFormat(frame->format), frame->width, frame->height, 1);
    std::vector<uint8_t> packed(size_t(size > 0 ? size : 0));
    av_image_copy_to_buffer(packed.data(), size, frame->data, frame->linesize, AVPixelFormat(frame->format),
                            frame->width, frame->height, 1);
    uint8_t digest[16];
    av_md5_sum(digest, packed.data(), size);
    char text[33];
    for (int i = 0; i < 16; ++i) std::snprintf(text + 2 * i, 3, "%02x", digest[i]);
    return text;
}

// Decodes the video samples with the first configuration record as extradata.
std::vector<std::string> decodeOurs(const std::vector<RecordedSample>& samples, AVCodecID id, int32_t configKind) {
    std::vector<std::string> hashes;
    const AVCodec* codec = avcodec_find_decoder(id);
    if (codec == nullptr) return hashes;
    AVCodecContext* context = avcodec_alloc_context3(codec);
    for (const RecordedSample& s : samples) {
        if (s.kind == configKind && context->extradata == nullptr) {
            context->extradata = static_cast<uint8_t*>(av_mallocz(s.payload.size() + AV_INPUT_BUFFER_PADDING_SIZE));
            std::copy(s.payload.begin(), s.payload.end(), context->extradata);
            context->extradata_size = int(s.payload.size());
            if (avcodec_open2(context, codec, nullptr) < 0) break;
        }
    }
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    auto drain = [&] {
        while (avcodec_receive_frame(context, frame) == 0) hashes.push_back(frameHash(frame));
    };
    if (avcodec_is_open(context)) {
        for (const RecordedSample& s : samples) {
            if (s.kind != kSampleKeyFrame && s.kind != kSampleFrame) continue;
            av_new_packet(packet, int(s.payload.size()));
            std::copy(s.payload.begin(), s.payload.end(), packet->data);
            packet->pts = s.time;
            if (avcodec_send_packet(context, packet) == 0) drain();
            av_packet_unref(packet);
        }
        avcodec_send_packet(context, nullptr);
        drain();
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    return hashes;
}

TEST(DecodeMatch, OurUnitsAndRecordsDecodeToFfmpegsPictures) {
    struct Case {
        const char* file;
        AVCodecID codec;
        int32_t configKind;
    };
    const Case cases[] = {{"h264_aac.ts", AV_CODEC_ID_H264, kSampleAVCConfig},
                          {"hevc_three_audio.ts", AV_CODEC_ID_HEVC, kSampleHEVCConfig}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = demuxtest::dataPath(c.file);
        const Bytes data = demuxtest::readFile(path);
        const auto expected = ffmpegFrameHashes(path);
        ASSERT_FALSE(expected.empty()) << "ffmpeg is needed";
        demuxtest::Rig rig(new M2TSDemuxer(), data, 4096);
        rig.run();
        const auto got = decodeOurs(rig.receiver.samplesOf(kMediaVideo), c.codec, c.configKind);
        EXPECT_EQ(got, expected);
    }
}

// The same for the MP4 demuxer: its frames and configuration records decode to ffmpeg's pictures.
TEST(DecodeMatch, MP4SamplesDecodeToFfmpegsPictures) {
    // The MP4 demuxer's parse thread needs the kernel's process state.
    kernel::startup(0, nullptr, nullptr);
    struct Shutdown {
        ~Shutdown() { kernel::shutdown(); }
    } shutdownAtEnd;
    struct Case {
        const char* file;
        AVCodecID codec;
        int32_t configKind;
    };
    const Case cases[] = {{"faststart.mp4", AV_CODEC_ID_H264, kSampleAVCConfig},
                          {"fragmented.mp4", AV_CODEC_ID_H264, kSampleAVCConfig},
                          {"hvc1.mp4", AV_CODEC_ID_HEVC, kSampleHEVCConfig}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const char* root = std::getenv("QUENTH_SOURCE_DIR");
        const std::string path =
            std::string(root != nullptr ? root : ".") + "/addin/mediasdk/demux/isobox/tests/data/" + c.file;
        const auto expected = ffmpegFrameHashes(path);
        ASSERT_FALSE(expected.empty()) << "ffmpeg is needed";
        MP4Demuxer demuxer;
        SeekableBlockSource source(demuxtest::readFile(path), 4096);
        RecordingReceiver receiver;
        RecordingCompletion completion;
        source.attach(&demuxer);
        demuxer.setPeer(&source);
        demuxer.link(&receiver);
        demuxer.parseHeader(&completion);
        for (int i = 0; i < 1000 && receiver.endCount() == 0; ++i)
            if (demuxer.parse(1) != kDemuxOk) break;
        demuxer.link(nullptr);
        demuxer.setPeer(nullptr);
        ASSERT_TRUE(completion.waitForOutcome());
        EXPECT_EQ(completion.doneCount, 1);
        EXPECT_EQ(decodeOurs(receiver.samplesOf(kMediaVideo), c.codec, c.configKind), expected);
    }
}

}  // namespace
