#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "codecs/aac/AacDecoder.h"
#include "codecs/aac/SbrDecoder.h"

// First byte: bit 0 picks raw access units (the next byte gives the AudioSpecificConfig length,
// the config follows, then access units of the length in one byte each) or an ADTS stream (the
// rest of the input); bit 1 turns concealment on; bits 2-4 the wanted channel count. With bit 5
// set the rest are SBR payloads for one element (see below); bit 3 then runs the whole SBR frame.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint8_t mode = data[0];
    if (mode & 0x20) {
        // Bit 6: the payloads follow a pair; bit 7: they carry a CRC; bits 0-2 the core rate.
        static const int kCoreRates[8] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 48000};
        // Bit 3: the whole frame is processed (QMF banks, HF generation and adjustment, parametric
        // stereo) on a core signal made of the payload bytes, else the payloads are only read. Bit 4:
        // pairs are processed complex instead of real-valued.
        auto decoder = std::make_unique<SbrDecoder>();
        SbrDecoder& sbr = *decoder;
        sbr.init(kCoreRates[mode & 7], 1024);
        if (mode & 0x10) sbr.setProcessingMode(SbrDecoder::kComplexPairs);
        static float work[2 * SbrDecoder::kOutputLength];
        size_t pos = 1;
        while (pos < size) {
            const size_t length = data[pos++];
            const size_t take = pos + length > size ? size - pos : length;
            const int element = (mode >> 6) & 1;
            if (mode & 0x08) {
                for (int i = 0; i < 2048; ++i)
                    work[i] = take ? 64.0f * static_cast<int8_t>(data[pos + i % take]) : 0.0f;
                int channels = 0;
                sbr.decodeFrame(element, mode & 0x80 ? 14 : 13, data + pos, static_cast<int>(take), work, element + 1,
                                &channels);
            } else {
                sbr.readPayload(element, mode & 0x80 ? 14 : 13, data + pos, static_cast<int>(take));
            }
            pos += take;
        }
        return 0;
    }
    AacDecoder decoder;
    AacDecoderParams params{6, 1 + ((mode >> 2) & 7), 1, (mode >> 1) & 1};
    if (decoder.SetParams(&params) != 0) return 0;
    size_t pos = 1;
    std::vector<uint8_t> pcm(0x60000);
    auto decodeFrom = [&](const uint8_t* bytes, size_t length, int maxFrames) {
        AacInputBuffer input{bytes, 0, static_cast<int32_t>(length), static_cast<int32_t>(length)};
        for (int i = 0; i < maxFrames && input.offset < input.end; ++i) {
            const int32_t before = input.offset;
            AacFrameInfo frame;
            const int rc = decoder.ParseFrame(&input, &frame);
            if (rc == 0) {
                AacOutputBuffer output{pcm.data(), 0, 0, static_cast<int32_t>(pcm.size())};
                AacPcmInfo info;
                decoder.DecodeFrame(&output, &info);
            } else if (rc == 1) {
                break;
            }
            if (input.offset == before) break;
        }
    };
    if (mode & 1) {
        const size_t ascLength = data[pos++];
        if (pos + ascLength > size) return 0;
        AacStreamConfig config;
        config.configData = data + pos;
        config.configLength = static_cast<int32_t>(ascLength);
        pos += ascLength;
        if (decoder.SetConfig(&config) != 0) return 0;
        AacStreamFormat format{2, config.objectType, config.sampleRate, config.channelConfig};
        if (decoder.SetFormat(&format) != 0) return 0;
        while (pos < size) {
            const size_t length = data[pos++];
            const size_t take = pos + length > size ? size - pos : length;
            decodeFrom(data + pos, take, 1);
            pos += take;
        }
    } else {
        AacStreamFormat format{0, 2, 44100, 2};
        decoder.SetFormat(&format);
        decodeFrom(data + pos, size - pos, 64);
    }
    return 0;
}
