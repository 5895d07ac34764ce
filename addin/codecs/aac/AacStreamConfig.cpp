#include "codecs/aac/AacStreamConfig.h"

#include "codecs/aac/AacTables.h"

#include <algorithm>

namespace {

int readSamplingFrequency(AacBitReader& br) {
    const int index = static_cast<int>(br.readBits(4));
    if (index == 15) return static_cast<int>(br.readBits(24));
    return aacSamplingRate(index);
}

bool AacReadGaSpecificConfig(AacBitReader& br, AacStreamConfig& config) {
    config.frameLengthFlag = static_cast<int>(br.readBit());
    if (br.readBit()) br.readBits(14);  // dependsOnCoreCoder, coreCoderDelay
    const bool extensionFlag = br.readBit() != 0;
    if (config.channelConfig == 0) {
        const int count = AacReadProgramConfig(br);
        if (count < 0) return false;
        config.channelConfig = count;
    }
    const int type = config.objectType;
    if (type == 6 || type == 20) br.readBits(3);  // layerNr
    if (extensionFlag) {
        if (type == 22) {
            config.numOfSubFrame = static_cast<int>(br.readBits(5));
            config.layerLength = static_cast<int>(br.readBits(11));
        }
        if (type == 17 || type == 19 || type == 20 || type == 23) br.readBits(3);
        if (br.readBit()) return false;  // extensionFlag3
    }
    return !br.error();
}

}  // namespace

bool AacObjectTypeSupported(int objectType) { return objectType == 1 || objectType == 2 || objectType == 5; }

bool AacLooksLikeAdtsHeader(uint32_t bits) {
    if ((bits >> 20) != 0xFFF) return false;
    if (((bits >> 17) & 3) != 0) return false;                             // layer
    if (((bits >> 10) & 15) > 11) return false;                            // sampling_frequency_index
    if (((bits >> 19) & 1) == 1 && ((bits >> 14) & 3) == 3) return false;  // ID 1 with profile 3
    return true;
}

int AacReadProgramConfig(AacBitReader& br) {
    br.readBits(4);  // element_instance_tag
    br.readBits(2);  // object_type
    br.readBits(4);  // sampling_frequency_index
    const int front = static_cast<int>(br.readBits(4));
    const int side = static_cast<int>(br.readBits(4));
    const int back = static_cast<int>(br.readBits(4));
    const int lfe = static_cast<int>(br.readBits(2));
    const int assoc = static_cast<int>(br.readBits(3));
    const int cc = static_cast<int>(br.readBits(4));
    if (br.readBit()) br.readBits(4);
    if (br.readBit()) br.readBits(4);
    if (br.readBit()) br.readBits(3);
    br.skipBits((front + side + back) * 5 + lfe * 4 + assoc * 4 + cc * 5);
    br.align();
    const int comment = static_cast<int>(br.readBits(8));
    br.skipBits(comment * 8);
    if (br.error()) return -1;
    return front + side + back + lfe;
}

bool AacReadAudioSpecificConfig(AacStreamConfig& config) {
    if (!config.configData || config.configLength <= 0) return false;
    config.marker = 0;
    config.frameLengthFlag = 0;
    config.numOfSubFrame = 0;
    config.layerLength = 0;
    AacBitReader br;
    br.setRange(config.configData, config.configLength);
    const uint32_t head = br.peek32();
    if (AacLooksLikeAdtsHeader(head) && br.bitsLeft() >= 28) {
        br.readBits(16);
        config.objectType = static_cast<int>(br.readBits(2)) + 1;
        config.sampleRate = aacSamplingRate(static_cast<int>(br.readBits(4)));
        br.readBit();
        config.channelConfig = static_cast<int>(br.readBits(3));
        config.sbrPresent = -1;
        config.extensionObjectType = config.objectType;
        config.extensionSampleRate = config.sampleRate;
    } else {
        config.objectType = static_cast<int>(br.readBits(5));
        config.sampleRate = readSamplingFrequency(br);
        config.extensionSampleRate = config.sampleRate;
        config.channelConfig = static_cast<int>(br.readBits(4));
        config.sbrPresent = -1;
        if (config.objectType == 5) {
            config.sbrPresent = 1;
            config.extensionObjectType = 5;
            config.extensionSampleRate = readSamplingFrequency(br);
            config.objectType = static_cast<int>(br.readBits(5));
        } else {
            config.extensionObjectType = 0;
        }
        const int type = config.objectType;
        if ((type >= 1 && type <= 4) || type == 6 || type == 7) {
            if (!AacReadGaSpecificConfig(br, config)) return false;
        } else if (type == 8 || type == 9 || (type >= 12 && type <= 16) || (type >= 24 && type <= 28)) {
            return false;
        } else if (type == 17 || (type >= 19 && type <= 23)) {
            if (!AacReadGaSpecificConfig(br, config)) return false;
            const int epConfig = static_cast<int>(br.readBits(2));
            if (epConfig == 2 || epConfig == 3) return false;
        }
        if (config.extensionObjectType != 5 && br.bitsLeft() > 15 && br.peekBits(11) == 0x2B7) {
            br.readBits(11);
            config.extensionObjectType = static_cast<int>(br.readBits(5));
            if (config.extensionObjectType == 5) {
                config.sbrPresent = static_cast<int>(br.readBit());
                if (config.sbrPresent == 1) config.extensionSampleRate = readSamplingFrequency(br);
            }
        }
    }
    if (br.error()) return false;
    config.marker = kAacConfigParsed;
    return true;
}

const char* AacObjectTypeName(uint32_t objectType) {
    static const char* const kNames[32] = {"Null",
                                           "AAC Main",
                                           "AAC LC",
                                           "AAC SSR",
                                           "AAC LTP",
                                           "SBR",
                                           "AAC Scalable",
                                           "TwinVQ",
                                           "CELP",
                                           "HVXC",
                                           "Reserved 10",
                                           "Reserved 11",
                                           "TTSI",
                                           "Main synthetic",
                                           "Wavetable synthesis",
                                           "General MIDI",
                                           "Algorithmic synthesis and audio FX",
                                           "ER AAC LC",
                                           "Reserved 18",
                                           "ER AAC LTP",
                                           "ER AAC scalable",
                                           "ER TwinVQ",
                                           "ER BSAC",
                                           "ER LD",
                                           "ER CELP",
                                           "ER HVXC",
                                           "ER HILN",
                                           "ER parametric",
                                           "SinuSoidal Coding",
                                           "Reserved 29",
                                           "Reserved 30",
                                           "Reserved 31"};
    return kNames[std::min<uint32_t>(objectType, 31)];
}
