#pragma once

#include "codecs/aac/AacBitReader.h"

#include <cstdint>

constexpr int kAacConfigParsed = 0xFF00;

// The stream configuration, filled from an AudioSpecificConfig or from bytes that begin with an
// ADTS header. The caller owns the record and the bytes.
struct AacStreamConfig {
    int32_t marker = 0;  // kAacConfigParsed once parsed
    int32_t objectType = 0;
    int32_t sampleRate = 0;
    int32_t channelConfig = 0;
    int32_t reserved = 0;
    int32_t sbrPresent = -1;  // -1 not signalled, 0 absent, 1 present
    int32_t extensionObjectType = 0;
    int32_t extensionSampleRate = 0;
    int32_t frameLengthFlag = 0;
    int32_t numOfSubFrame = 0;
    int32_t layerLength = 0;
    int32_t configLength = 0;
    const uint8_t* configData = nullptr;
};

// Parses the configuration bytes into the record; false on failure (marker stays 0).
bool AacReadAudioSpecificConfig(AacStreamConfig& config);
// Reads (and skips) a program_config_element; returns the front + side + back + LFE element
// count, or -1 when the reader ran out.
int AacReadProgramConfig(AacBitReader& br);
// Accepted object types: AAC Main, AAC LC and SBR.
bool AacObjectTypeSupported(int objectType);
// True when the 32 bits look like an ADTS fixed header.
bool AacLooksLikeAdtsHeader(uint32_t bits);
// The name of an audio object type (0..31; every larger number names 31).
const char* AacObjectTypeName(uint32_t objectType);
