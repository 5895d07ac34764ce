#pragma once

#include "codecs/aac/AacBitReader.h"

#include <cstdint>

struct AacInputBuffer {
    const uint8_t* data = nullptr;
    int32_t offset = 0;  // first unread byte
    int32_t end = 0;     // one past the last byte
    int32_t size = 0;    // not touched by the decoder
};

struct AacAdtsHeader {
    int syncword = 0;
    int id = 0;
    int layer = 0;
    int protectionAbsent = 1;
    int profile = 0;
    int samplingIndex = 0;
    int privateBit = 0;
    int channelConfig = 0;
    int originalCopy = 0;
    int home = 0;
    int identificationBit = 0;
    int identificationStart = 0;
    int frameLength = 1;
    int bufferFullness = 0;
    int rawDataBlocks = 0;
    int checkWord = 0;
    int spare[3] = {};
    int rawDataBlockPosition[3] = {};
};

enum AacTransportType {
    kTransportAdts = 0,
    kTransportRaw = 2,
    kTransportRawToo = 4,
    kTransportAuto = 5,
};

// Between the caller's input and the element parser: raw access units are exposed as they are;
// ADTS frames are found by their sync word, their headers parsed and checked. Each ADTS frame
// gives one access unit, its first raw data block.
class AacTransport {
public:
    // -2 as from the reader's set range.
    int setInput(AacInputBuffer* input);
    // 0: an access unit starts at the reader's position; 1: more input is needed; -1: no input,
    // or a CRC mismatch in a multi-block frame, after which the reader stands past that frame
    // (crcFailed). headerTaken tells whether an ADTS header was read.
    int nextAccessUnit(int transportType);
    // Adds the reader's bytes used to the input's offset; -1 without input.
    int addConsumedBytes();
    AacBitReader& reader() { return m_reader; }
    const AacAdtsHeader& header() const { return m_header; }
    bool headerTaken() const { return m_header.syncword != 0; }
    bool crcPresent() const { return m_crcPresent; }
    bool crcFailed() const { return m_crcFailed; }
    // Moves the reader to the end of the current ADTS frame.
    void skipToFrameEnd();

private:
    AacBitReader m_reader;
    AacInputBuffer* m_input = nullptr;
    AacAdtsHeader m_header;
    bool m_crcPresent = false;
    bool m_crcFailed = false;
    int m_frameStart = 0;
};
