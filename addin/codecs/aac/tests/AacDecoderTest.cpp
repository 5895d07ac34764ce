// The decoder object: its configuration records, argument checks and result codes, and the
// transport of ADTS frames and raw access units.
#include "codecs/aac/AacDecoder.h"
#include "codecs/aac/AacSpectralTools.h"
#include "codecs/aac/AacTransport.h"

#include "AacBitWriter.h"
#include "AacTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct ConfigCase {
    const char* name;
    std::vector<uint8_t> bytes;
    int result;
    int objectType;
    int sampleRate;
    int channelConfig;
    int sbrPresent;
    int extensionSampleRate;
};

std::vector<uint8_t> bitsOf(const std::vector<std::pair<uint32_t, int>>& fields) {
    AacBitWriter w;
    for (auto [value, bits] : fields) w.put(value, bits);
    return w.bytes();
}

std::vector<ConfigCase> configCases() {
    return {
        {"LcStereo44k", {0x12, 0x10}, 0, 2, 44100, 2, -1, 44100},
        // Object type 5 with the extension rate 44.1 kHz over a 22.05 kHz LC core.
        {"ExplicitSbr", bitsOf({{5, 5}, {7, 4}, {2, 4}, {4, 4}, {2, 5}, {0, 3}}), 0, 2, 22050, 2, 1, 44100},
        // An ADTS fixed header: profile 1 (LC), index 3, two channels.
        {"AdtsHeader", {0xFF, 0xF1, 0x4C, 0x80, 0x01, 0x7F, 0xFC}, 0, 2, 48000, 2, -1, 48000},
        {"ExplicitRate", bitsOf({{2, 5}, {15, 4}, {47000, 24}, {1, 4}, {0, 3}}), 0, 2, 47000, 1, -1, 47000},
        {"ReservedRateIndex", bitsOf({{2, 5}, {13, 4}, {1, 4}, {0, 3}}), 0, 2, 0, 1, -1, 0},
        {"LongTermPrediction", bitsOf({{4, 5}, {4, 4}, {2, 4}, {0, 3}}), -4, 4, 44100, 2, -1, 44100},
        {"Ssr", bitsOf({{3, 5}, {4, 4}, {2, 4}, {0, 3}}), -4, 3, 44100, 2, -1, 44100},
        // Channel configuration 0: a program config with one front pair and one LFE element.
        {"ProgramConfig",
         bitsOf({{2, 5}, {4, 4}, {0, 4}, {0, 1}, {0, 1}, {0, 1},          // GASpecificConfig
                 {0, 4}, {1, 2}, {4, 4}, {1, 4}, {0, 4}, {0, 4}, {1, 2},  // tag, profile, rate, front..lfe
                 {0, 3}, {0, 4}, {0, 1}, {0, 1}, {0, 1},                  // assoc, cc, mixdowns
                 {1, 1}, {0, 4}, {0, 4}, {0, 7}, {0, 8}}),                // front CPE, LFE tag, align, comment
         0, 2, 44100, 2, -1, 44100},
        {"ExtensionFlag3", bitsOf({{17, 5}, {4, 4}, {2, 4}, {0, 1}, {0, 1}, {1, 1}, {0, 3}, {1, 1}, {0, 2}}), -4, 17,
         44100, 2, -1, 44100},
        {"Empty", {}, -4, 0, 0, 0, -1, 0},
    };
}

TEST(AacStreamConfig, ParsesAndValidatesConfigurations) {
    AacDecoder decoder;
    for (const ConfigCase& c : configCases()) {
        AacStreamConfig config;
        config.configData = c.bytes.empty() ? nullptr : c.bytes.data();
        config.configLength = static_cast<int32_t>(c.bytes.size());
        EXPECT_EQ(decoder.CheckConfig(&config), c.result) << c.name;
        if (c.bytes.empty()) continue;
        EXPECT_EQ(config.objectType, c.objectType) << c.name;
        EXPECT_EQ(config.sampleRate, c.sampleRate) << c.name;
        EXPECT_EQ(config.channelConfig, c.channelConfig) << c.name;
        if (c.objectType != 17) {
            EXPECT_EQ(config.marker, 0xFF00) << c.name;
            EXPECT_EQ(config.sbrPresent, c.sbrPresent) << c.name;
            EXPECT_EQ(config.extensionSampleRate, c.extensionSampleRate) << c.name;
        } else {
            EXPECT_EQ(config.marker, 0) << c.name;
        }
    }
}

TEST(AacDecoderInterface, ChecksItsArguments) {
    AacDecoder decoder;
    AacDecoderParams params{6, 65, 1, 0};
    EXPECT_EQ(decoder.SetParams(&params), -4);
    params.outputChannels = -1;
    EXPECT_EQ(decoder.SetParams(&params), 0);
    params = {8, 2, 1, 0};
    EXPECT_EQ(decoder.SetParams(&params), -4);
    EXPECT_EQ(decoder.SetParams(nullptr), -2);
    for (int transport : {1, 3, 6, -1}) {
        AacStreamFormat format{transport, 2, 44100, 2};
        EXPECT_EQ(decoder.SetFormat(&format), -4) << transport;
    }
    AacStreamFormat format{5, 2, 44100, 2};
    EXPECT_EQ(decoder.SetFormat(&format), 0);
    format = {2, 4, 44100, 2};
    EXPECT_EQ(decoder.SetFormat(&format), -4);
    format = {2, 2, 44100, 65};
    EXPECT_EQ(decoder.SetFormat(&format), -4);
    EXPECT_EQ(decoder.SetFormat(nullptr), -2);
    EXPECT_EQ(decoder.CheckConfig(nullptr), -2);
    AacFrameInfo frame;
    AacInputBuffer input;
    EXPECT_EQ(decoder.ParseFrame(&input, &frame), -2);
    AacPcmInfo pcm;
    AacOutputBuffer output;
    EXPECT_EQ(decoder.DecodeFrame(&output, &pcm), -2);

    AacDecoder none = AacDecoder::withoutCore();
    AacStreamConfig config;
    EXPECT_EQ(none.SetParams(&params), -3);
    EXPECT_EQ(none.CheckConfig(&config), -3);
    EXPECT_EQ(none.SetConfig(&config), -3);
    EXPECT_EQ(none.SetFormat(&format), -3);
    EXPECT_EQ(none.ParseFrame(&input, &frame), -3);
    EXPECT_EQ(none.DecodeFrame(&output, &pcm), -3);
}

// A raw decoder of LC stereo at 44.1 kHz.
void setUpRaw(AacDecoder& decoder, int transport, int conceal = 0) {
    AacDecoderParams params{6, 2, 1, conceal};
    ASSERT_EQ(decoder.SetParams(&params), 0);
    AacStreamFormat format{transport, 2, 44100, 2};
    ASSERT_EQ(decoder.SetFormat(&format), 0);
}

TEST(AacDecoderInterface, ARawBlockOfOnlyEndIsRefusedAndShortInputWaits) {
    AacDecoder decoder;
    setUpRaw(decoder, 2);
    const uint8_t end[] = {0xE0, 0, 0, 0};  // END, padding
    AacInputBuffer input{end, 0, 4, 4};
    AacFrameInfo frame;
    EXPECT_EQ(decoder.ParseFrame(&input, &frame), -5);
    AacInputBuffer shortInput{end, 0, 3, 3};
    EXPECT_EQ(decoder.ParseFrame(&shortInput, &frame), 1);
}

TEST(AacDecoderInterface, CorruptFramesFailOrAreConcealedAsSilence) {
    // A coupling channel element is not supported.
    const uint8_t cce[] = {0x40, 0, 0, 0, 0, 0};
    for (int conceal : {0, 1}) {
        AacDecoder decoder;
        setUpRaw(decoder, 2, conceal);
        AacInputBuffer input{cce, 0, 6, 6};
        AacFrameInfo frame;
        const int rc = decoder.ParseFrame(&input, &frame);
        if (!conceal) {
            EXPECT_EQ(rc, -4);
            continue;
        }
        ASSERT_EQ(rc, 0);
        std::vector<uint8_t> pcm(0x10000, 0xAB);
        AacOutputBuffer output{pcm.data(), 0, 0, static_cast<int32_t>(pcm.size())};
        AacPcmInfo info;
        ASSERT_EQ(decoder.DecodeFrame(&output, &info), 0);
        EXPECT_EQ(info.channels, 2);
        EXPECT_EQ(output.used, 1024 * 2 * 4);
        for (int i = 0; i < output.used; ++i) ASSERT_EQ(pcm[i], 0) << i;
    }
}

TEST(AacDecoderInterface, AutomaticTransportFallsBackToAdts) {
    const std::vector<uint8_t> bytes = readTestFile(aacTestDataPath("lc_stereo_44k.aac"));
    ASSERT_GT(bytes.size(), 100u);
    AacDecoder decoder;
    setUpRaw(decoder, 5);
    AacInputBuffer input{bytes.data(), 0, static_cast<int32_t>(bytes.size()), 0};
    AacFrameInfo frame;
    // As raw, the ADTS header's bits fail to parse: the transport becomes ADTS and asks again.
    EXPECT_EQ(decoder.ParseFrame(&input, &frame), 1);
    input.offset = 0;
    ASSERT_EQ(decoder.ParseFrame(&input, &frame), 0);
    EXPECT_EQ(frame.mpegId, 0);
    EXPECT_EQ(frame.channels, 2);
    EXPECT_EQ(frame.sampleRate, 44100);
}

// An ADTS frame: header fields, then the payload.
std::vector<uint8_t> adtsFrame(int layer, int index, int id, int profile, int length, int blocks,
                               const std::vector<uint8_t>& payload) {
    AacBitWriter w;
    w.put(0xFFF, 12);
    w.put(id, 1);
    w.put(layer, 2);
    w.put(1, 1);  // no CRC
    w.put(profile, 2);
    w.put(index, 4);
    w.put(0, 1);
    w.put(2, 3);
    w.put(0, 4);
    w.put(length, 13);
    w.put(0x7FF, 11);
    w.put(blocks, 2);
    std::vector<uint8_t> out = w.bytes();
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

TEST(AacTransport, SkipsGarbageHeadersAndTakesOneBlockPerFrame) {
    const std::vector<uint8_t> payload = {0x01, 0x02, 0x03, 0x04, 0x05};
    const std::vector<uint8_t> good = adtsFrame(0, 4, 0, 1, 12, 1, payload);
    struct Case {
        const char* name;
        std::vector<uint8_t> garbage;
    };
    const Case cases[] = {
        {"layer1", adtsFrame(1, 4, 0, 1, 12, 0, payload)},
        {"index12", adtsFrame(0, 12, 0, 1, 12, 0, payload)},
        {"mpeg2Profile3", adtsFrame(0, 4, 1, 3, 12, 0, payload)},
        {"length7", adtsFrame(0, 4, 0, 1, 7, 0, payload)},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> stream = c.garbage;
        const size_t goodStart = stream.size();
        stream.insert(stream.end(), good.begin(), good.end());
        stream.insert(stream.end(), good.begin(), good.end());
        AacInputBuffer input{stream.data(), 0, static_cast<int32_t>(stream.size()), 0};
        AacTransport transport;
        ASSERT_EQ(transport.setInput(&input), 0);
        ASSERT_EQ(transport.nextAccessUnit(kTransportAdts), 0) << c.name;
        ASSERT_TRUE(transport.headerTaken()) << c.name;
        EXPECT_EQ(transport.reader().bitPosition(), static_cast<int>(goodStart + 7) * 8) << c.name;
        // The frame says it holds two blocks: the next access unit is the next frame.
        transport.skipToFrameEnd();
        EXPECT_EQ(transport.reader().bitPosition(), static_cast<int>(goodStart + 12) * 8) << c.name;
    }
}

TEST(AacTransport, AFrameLongerThanTheInputWaitsForMore) {
    const std::vector<uint8_t> frame = adtsFrame(0, 4, 0, 1, 200, 0, std::vector<uint8_t>(20, 0));
    AacInputBuffer input{frame.data(), 0, static_cast<int32_t>(frame.size()), 0};
    AacTransport transport;
    ASSERT_EQ(transport.setInput(&input), 0);
    EXPECT_EQ(transport.nextAccessUnit(kTransportAdts), 1);
    EXPECT_EQ(transport.reader().bitPosition(), 0);
}

}  // namespace

namespace {

// The frames of an ADTS stream, cut by the frame lengths of their headers.
std::vector<std::vector<uint8_t>> adtsFramesOf(const std::vector<uint8_t>& bytes) {
    std::vector<std::vector<uint8_t>> frames;
    for (size_t at = 0; at + 7 <= bytes.size();) {
        const size_t length = ((bytes[at + 3] & 3u) << 11) | (bytes[at + 4] << 3) | (bytes[at + 5] >> 5);
        if (length < 7 || at + length > bytes.size()) break;
        frames.emplace_back(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at + length));
        at += length;
    }
    return frames;
}

// The same frame as a protected frame of two raw data blocks whose check word is wrong.
std::vector<uint8_t> withFailingCrc(const std::vector<uint8_t>& frame) {
    std::vector<uint8_t> out(frame.begin(), frame.begin() + 7);
    const size_t length = frame.size() + 4;
    out[1] &= 0xFE;  // protection present
    out[3] = static_cast<uint8_t>((out[3] & 0xFC) | (length >> 11));
    out[4] = static_cast<uint8_t>(length >> 3);
    out[5] = static_cast<uint8_t>(((length & 7) << 5) | (out[5] & 0x1F));
    out[6] = static_cast<uint8_t>((out[6] & 0xFC) | 1);  // two raw data blocks
    out.insert(out.end(), {0x00, 0x10, 0x00, 0x00});     // the second block's position, the check word
    out.insert(out.end(), frame.begin() + 7, frame.end());
    return out;
}

}  // namespace

// A frame that fails its CRC is reported (-1) and passed over; decoding goes on at the next frame,
// whose successors come out as they do from the undamaged stream.
TEST(AacTransport, AFrameFailingItsCrcIsReportedSkippedAndDecodingResumes) {
    const std::vector<uint8_t> bytes = readTestFile(aacTestDataPath("lc_stereo_44k.aac"));
    const auto frames = adtsFramesOf(bytes);
    ASSERT_GT(frames.size(), 12u);
    const size_t damaged = 5;
    std::vector<uint8_t> stream;
    size_t damagedEnd = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        const std::vector<uint8_t> f = i == damaged ? withFailingCrc(frames[i]) : frames[i];
        stream.insert(stream.end(), f.begin(), f.end());
        if (i == damaged) damagedEnd = stream.size();
    }

    // The failing call consumes exactly the damaged frame.
    AacDecoder decoder;
    AacDecoderParams params{6, 2, 1, 0};
    ASSERT_EQ(decoder.SetParams(&params), 0);
    AacStreamConfig config;
    config.configData = stream.data();
    config.configLength = static_cast<int32_t>(stream.size());
    ASSERT_EQ(decoder.SetConfig(&config), 0);
    AacStreamFormat format{0, config.objectType, config.sampleRate, config.channelConfig};
    ASSERT_EQ(decoder.SetFormat(&format), 0);
    AacInputBuffer input{stream.data(), 0, static_cast<int32_t>(stream.size()), 0};
    AacFrameInfo frame;
    std::vector<uint8_t> pcm(0x60000);
    for (size_t i = 0; i < damaged; ++i) {
        ASSERT_EQ(decoder.ParseFrame(&input, &frame), 0) << i;
        AacOutputBuffer output{pcm.data(), 0, 0, static_cast<int32_t>(pcm.size())};
        AacPcmInfo info;
        ASSERT_EQ(decoder.DecodeFrame(&output, &info), 0);
    }
    EXPECT_EQ(decoder.ParseFrame(&input, &frame), -1);
    EXPECT_EQ(input.offset, static_cast<int32_t>(damagedEnd));
    EXPECT_EQ(decoder.ParseFrame(&input, &frame), 0);

    // Both decodings start from the same noise state (the stream has noise bands).
    const uint32_t noise = aacNoiseState();
    const DecodedStream clean = decodeAdtsFile(bytes, 2);
    setAacNoiseState(noise);
    const DecodedStream skipped = decodeAdtsFile(stream, 2);
    ASSERT_EQ(skipped.error, 0) << skipped.errorText;
    EXPECT_EQ(skipped.crcFailures, 1u);
    ASSERT_EQ(skipped.frames + 1, clean.frames);
    const size_t perFrame = 1024 * 2;
    // The first frame only primes the overlap and writes nothing, so output frame k is input frame
    // k + 1: frames before the damaged one, and those after the one that overlaps the gap, are the same.
    ASSERT_EQ(skipped.samples.size() + perFrame, clean.samples.size());
    for (size_t i = 0; i < (damaged - 1) * perFrame; ++i) ASSERT_EQ(skipped.samples[i], clean.samples[i]) << i;
    for (size_t i = (damaged + 1) * perFrame; i < clean.samples.size(); ++i)
        ASSERT_EQ(skipped.samples[i - perFrame], clean.samples[i]) << i;
}
