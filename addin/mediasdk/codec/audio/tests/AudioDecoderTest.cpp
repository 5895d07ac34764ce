#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "mediasdk/codec/audio/AudioDecoderSet.h"
#include "mediasdk/codec/audio/PcmDecoder.h"
#include "mediasdk/codec/audio/ZlvAdpcmDecoder.h"
#include "mediasdk/engine/CodecIds.h"

using namespace mediasdk;

namespace {

std::vector<uint8_t> readFile(const std::string& name) {
    std::ifstream in(std::string(AUDIO_TEST_DATA) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Most significant bit first, as the ADPCM stream stores them.
struct BitWriter {
    std::vector<uint8_t> bytes;
    int used = 8;
    void put(int count, uint32_t value) {
        for (int i = count - 1; i >= 0; --i) {
            if (used == 8) {
                bytes.push_back(0);
                used = 0;
            }
            bytes.back() |= uint8_t(((value >> i) & 1) << (7 - used));
            ++used;
        }
    }
};

// ---- PCM ----

TEST(PcmDecoderTest, CopiesWhatTheBlockHoldsAndSilencesTheRest) {
    struct Case {
        const char* name;
        int32_t flags, frameCount, length, asked;
        int32_t answer, bytesPerFrame, bytesCopied;
    };
    const Case cases[] = {
        {"stereo16 bounded", kBlockStereo | kBlock16Bit, 40, 160, 100, 40, 4, 160},
        {"mono8 unbounded", 0, 0, 50, 20, 20, 1, 20},
        {"stereo8", kBlockStereo, 10, 20, 10, 10, 2, 20},
        {"data ends early", kBlockStereo | kBlock16Bit, 40, 100, 40, 40, 4, 100},
        {"negative ask", kBlock16Bit, 0, 20, -5, 0, 2, 0},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> data(size_t(c.length));
        for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i + 1);
        PcmDecoder decoder;
        decoder.setInput(AudioInputBlock{c.flags, c.frameCount, data.data(), c.length}, 0);
        EXPECT_EQ(decoder.bytesPerFrame(), c.bytesPerFrame) << c.name;
        std::vector<uint8_t> out(1024, 0xAA);
        EXPECT_EQ(decoder.decode(out.data(), c.asked), c.answer) << c.name;
        const size_t answered = size_t(c.answer * c.bytesPerFrame);
        EXPECT_EQ(std::memcmp(out.data(), data.data(), size_t(c.bytesCopied)), 0) << c.name;
        for (size_t i = size_t(c.bytesCopied); i < answered; ++i) ASSERT_EQ(out[i], 0) << c.name << " byte " << i;
        EXPECT_EQ(out[answered], 0xAA) << c.name;  // nothing written past the answer
    }
}

TEST(PcmDecoderTest, SkipsWithoutDestinationAndAnswersNothingWithoutData) {
    std::vector<uint8_t> data(40);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i);
    PcmDecoder decoder;
    decoder.setInput(AudioInputBlock{kBlock16Bit, 20, data.data(), 40}, 0);
    EXPECT_EQ(decoder.decode(nullptr, 5), 5);
    uint8_t out[4] = {};
    EXPECT_EQ(decoder.decode(out, 2), 2);
    EXPECT_EQ(out[0], 10);  // after the five skipped 2-byte frames
    decoder.setInput(AudioInputBlock{kBlock16Bit, 0, nullptr, 0}, 0);
    EXPECT_EQ(decoder.decode(out, 2), 0);
    EXPECT_EQ(decoder.decode(nullptr, 2), 2);
}

// ---- ADPCM ----

TEST(ZlvAdpcmDecoderTest, CodesMoveThePredictorAndTheStepIndex) {
    struct Case {
        const char* name;
        int bits;
        int stepIndex;  // step 16 at index 8
        uint32_t code;
        int32_t predictorAfter, indexAfter;
    };
    const Case cases[] = {
        {"4-bit 0111 adds 16+8+4+2", 4, 8, 0x7, 1000 + 30, 8 + 8},
        {"4-bit 1111 subtracts the same", 4, 8, 0xF, 1000 - 30, 16},
        {"2-bit 10 subtracts the rounding term", 2, 8, 0x2, 1000 - 8, 7},
        {"2-bit 01 adds step and rounding", 2, 8, 0x1, 1000 + 16 + 8, 10},
        {"3-bit 011", 3, 8, 0x3, 1000 + 16 + 8 + 4, 12},
        {"5-bit 01111", 5, 8, 0xF, 1000 + 16 + 8 + 4 + 2 + 1, 8 + 16},
        {"index floor", 4, 0, 0x0, 1000 + 0, 0},
    };
    for (const Case& c : cases) {
        BitWriter w;
        w.put(2, uint32_t(c.bits - 2));
        w.put(16, 1000);
        w.put(6, uint32_t(c.stepIndex));
        w.put(c.bits, c.code);
        ZlvAdpcmDecoder decoder;
        decoder.setInput(AudioInputBlock{kBlock16Bit, 0, w.bytes.data(), int32_t(w.bytes.size())}, 0);
        int16_t out[2] = {};
        // Exactly two: the byte's padding bits would decode as a further code.
        EXPECT_EQ(decoder.decode(out, 2), 2) << c.name;
        EXPECT_EQ(out[0], 1000) << c.name;
        EXPECT_EQ(out[1], c.predictorAfter) << c.name;
        EXPECT_EQ(decoder.stepIndex(0), c.indexAfter) << c.name;
    }
}

TEST(ZlvAdpcmDecoderTest, ClampsAtTheSampleRangeAndStartsABlockEvery4096Samples) {
    BitWriter w;
    w.put(2, 2);  // 4-bit
    w.put(16, 32760);
    w.put(6, 88);
    for (int i = 1; i < 4096; ++i) w.put(4, 0x7);  // largest positive step
    w.put(16, uint32_t(uint16_t(-1234)));
    w.put(6, 3);
    ZlvAdpcmDecoder decoder;
    decoder.setInput(AudioInputBlock{0, 0, w.bytes.data(), int32_t(w.bytes.size())}, 0);
    std::vector<int16_t> out(5000);
    ASSERT_EQ(decoder.decode(out.data(), 4097), 4097);
    EXPECT_EQ(out[1], 32767);
    EXPECT_EQ(out[4095], 32767);
    EXPECT_EQ(out[4096], -1234);  // the 4097th sample is the next header's
    EXPECT_EQ(decoder.stepIndex(0), 3);
    // Six padding bits make one more 4-bit code, and then the data is used up.
    EXPECT_EQ(decoder.decode(out.data(), 10), 1);
    EXPECT_EQ(decoder.decode(out.data(), 10), 0);
}

TEST(ZlvAdpcmDecoderTest, TruncatedOrEmptyInputAnswersWhatIsComplete) {
    BitWriter w;
    w.put(2, 3);  // 5-bit
    w.put(16, 5);
    w.put(6, 0);
    w.put(16, 7);  // right channel header cut short
    ZlvAdpcmDecoder decoder;
    int16_t out[8] = {};
    decoder.setInput(AudioInputBlock{kBlockStereo, 0, w.bytes.data(), int32_t(w.bytes.size())}, 0);
    EXPECT_EQ(decoder.decode(out, 8), 0);
    decoder.setInput(AudioInputBlock{kBlockStereo, 0, nullptr, 0}, 0);
    EXPECT_EQ(decoder.decode(out, 8), 0);
    EXPECT_EQ(decoder.decode(nullptr, 8), 0);
}

// The audio tags of a tag stream: the flags byte's stereo and 16-bit bits, and the payload.
struct Tag {
    int32_t flags;
    std::vector<uint8_t> payload;
};

std::vector<Tag> readTags(const std::vector<uint8_t>& file) {
    std::vector<Tag> tags;
    size_t at = 9 + 4;
    while (at + 11 <= file.size()) {
        const size_t size = (size_t(file[at + 1]) << 16) | (size_t(file[at + 2]) << 8) | file[at + 3];
        if (at + 11 + size > file.size()) break;
        if (file[at] == 8 && size > 1) {
            const uint8_t head = file[at + 11];
            tags.push_back({(head & 1) | (head & 2),
                            std::vector<uint8_t>(file.begin() + long(at + 12), file.begin() + long(at + 11 + size))});
        }
        at += 11 + size + 4;
    }
    return tags;
}

struct PeerCase {
    const char* name;
    int32_t skipFrames;  // skipped at the start of the first tag, without a destination
};

class ZlvAdpcmPeerTest : public ::testing::TestWithParam<PeerCase> {};

TEST_P(ZlvAdpcmPeerTest, DecodesLikeFfmpeg) {
    const PeerCase& c = GetParam();
    const std::vector<Tag> tags = readTags(readFile(std::string(c.name) + ".flv"));
    const std::vector<uint8_t> reference = readFile(std::string(c.name) + ".s16");
    ASSERT_FALSE(tags.empty());
    ASSERT_FALSE(reference.empty());
    const int channels = (tags[0].flags & kBlockStereo) ? 2 : 1;
    ZlvAdpcmDecoder decoder;
    std::vector<int16_t> decoded;
    size_t skipped = 0;
    for (size_t t = 0; t < tags.size(); ++t) {
        decoder.setInput(AudioInputBlock{tags[t].flags, 0, tags[t].payload.data(), int32_t(tags[t].payload.size())}, 0);
        if (t == 0 && c.skipFrames > 0) skipped = size_t(decoder.decode(nullptr, c.skipFrames));
        // Uneven pieces cross the block headers at different places.
        for (int32_t piece = 1;; piece = piece * 3 % 1999 + 1) {
            std::vector<int16_t> out(size_t(piece * channels));
            const int32_t got = decoder.decode(out.data(), piece);
            decoded.insert(decoded.end(), out.begin(), out.begin() + got * channels);
            if (got < piece) break;
        }
    }
    ASSERT_EQ(skipped, size_t(c.skipFrames));
    const size_t offset = skipped * size_t(channels);
    ASSERT_EQ((decoded.size() + offset) * 2, reference.size());
    for (size_t i = 0; i < decoded.size(); ++i) {
        const int16_t expected = int16_t(reference[2 * (i + offset)] | (reference[2 * (i + offset) + 1] << 8));
        ASSERT_EQ(decoded[i], expected) << "sample " << i + offset;
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, ZlvAdpcmPeerTest,
                         ::testing::Values(PeerCase{"adpcm2_mono", 0}, PeerCase{"adpcm3_stereo", 0},
                                           PeerCase{"adpcm4_stereo", 0}, PeerCase{"adpcm5_stereo", 0},
                                           PeerCase{"adpcm2_mono", 4096 + 7}, PeerCase{"adpcm5_stereo", 600},
                                           PeerCase{"adpcm4_stereo", 4096}),
                         [](const auto& info) {
                             return std::string(info.param.name) + "_skip" + std::to_string(info.param.skipFrames);
                         });

// ---- the set ----

AudioDecoder* makeMarker() { return new PcmDecoder(); }

TEST(AudioDecoderSetTest, OneDecoderPerCodecEntryMadeOnFirstUse) {
    AudioDecoderSet set;
    AudioFormat format;
    AudioDecoder* pcm = decoderFor(&set, kCodecPCM, &format);
    ASSERT_NE(pcm, nullptr);
    EXPECT_NE(dynamic_cast<PcmDecoder*>(pcm), nullptr);
    EXPECT_EQ(decoderFor(&set, kCodecPCMLittleEndian, &format), pcm);  // one entry for both ids
    AudioDecoder* adpcm = decoderFor(&set, kCodecADPCM, &format);
    EXPECT_NE(dynamic_cast<ZlvAdpcmDecoder*>(adpcm), nullptr);
    EXPECT_EQ(decoderFor(&set, kCodecADPCM, &format), adpcm);
    EXPECT_EQ(decoderFor(&set, kCodecH264, &format), nullptr);
    EXPECT_EQ(format.sampleRate, 0u);

    // MP3 comes from its maker, at 44.1 kHz stereo like AAC; without one its entry stays empty.
    setMp3DecoderMaker(nullptr);
    EXPECT_EQ(decoderFor(&set, kCodecMP3, &format), nullptr);
    EXPECT_EQ(format.sampleRate, 44100u);
    EXPECT_EQ(format.channels, 2);
    format = AudioFormat();
    setMp3DecoderMaker(&makeMarker);
    AudioDecoder* mp3 = decoderFor(&set, kCodecMP3, &format);
    EXPECT_NE(mp3, nullptr);
    EXPECT_EQ(decoderFor(&set, kCodecMP3, &format), mp3);
    setMp3DecoderMaker(nullptr);

    setAacDecoderMaker(nullptr);
    EXPECT_EQ(decoderFor(&set, kCodecAAC, &format), nullptr);
    EXPECT_EQ(format.sampleRate, 44100u);
    EXPECT_EQ(format.channels, 2);
    setAacDecoderMaker(&makeMarker);
    EXPECT_NE(decoderFor(&set, kCodecAAC, &format), nullptr);
    setAacDecoderMaker(nullptr);
    EXPECT_EQ(createAudioDecoder(99, &format), nullptr);
}

}  // namespace
