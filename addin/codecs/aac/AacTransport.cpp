#include "codecs/aac/AacTransport.h"

#include "codecs/aac/AacStreamConfig.h"

int AacTransport::setInput(AacInputBuffer* input) {
    if (!input || !input->data) return -2;
    m_input = input;
    const int length = input->end - input->offset;
    if (input->offset < 0 || length < 0) return -2;
    return m_reader.setRange(input->data + input->offset, length);
}

int AacTransport::addConsumedBytes() {
    if (!m_input) return -1;
    m_input->offset += m_reader.bytesUsed();
    return 0;
}

void AacTransport::skipToFrameEnd() {
    m_reader.restoreA();
    m_reader.skipBytes(m_header.frameLength);
}

int AacTransport::nextAccessUnit(int transportType) {
    if (!m_input) return -1;
    m_crcPresent = false;
    m_crcFailed = false;
    m_header.syncword = 0;
    m_header.frameLength = 1;
    AacBitReader& br = m_reader;
    if (transportType != kTransportAdts) {
        br.markA();
        return br.bytesLeft() >= 4 ? 0 : 1;
    }
    if (br.bytesLeft() < 10) return 0;
    const int positions = br.bytesLeft() - 9;
    for (int i = 0; i < positions; ++i) {
        if (!AacLooksLikeAdtsHeader(br.peek32())) {
            br.skipBytes(1);
            continue;
        }
        br.markA();
        m_frameStart = br.bitPosition() / 8;
        br.resetCrc();
        br.startCrc(56);
        AacAdtsHeader h;
        h.syncword = static_cast<int>(br.readBits(12));
        h.id = static_cast<int>(br.readBit());
        h.layer = static_cast<int>(br.readBits(2));
        h.protectionAbsent = static_cast<int>(br.readBit());
        h.profile = static_cast<int>(br.readBits(2));
        h.samplingIndex = static_cast<int>(br.readBits(4));
        h.privateBit = static_cast<int>(br.readBit());
        h.channelConfig = static_cast<int>(br.readBits(3));
        h.originalCopy = static_cast<int>(br.readBit());
        h.home = static_cast<int>(br.readBit());
        h.identificationBit = static_cast<int>(br.readBit());
        h.identificationStart = static_cast<int>(br.readBit());
        h.frameLength = static_cast<int>(br.readBits(13));
        h.bufferFullness = static_cast<int>(br.readBits(11));
        h.rawDataBlocks = static_cast<int>(br.readBits(2));
        const bool crc = h.protectionAbsent == 0;
        if (!crc) br.finishCrc();
        if (m_frameStart + h.frameLength > br.length()) {
            br.restoreA();
            return 1;
        }
        if (h.frameLength <= 7) {
            br.restoreA();
            br.skipBytes(1);
            continue;
        }
        if (crc && h.rawDataBlocks > 0) {
            for (int b = 0; b < h.rawDataBlocks && b < 3; ++b)
                h.rawDataBlockPosition[b] = static_cast<int>(br.readBits(16));
            br.finishCrc();
            h.checkWord = static_cast<int>(br.readBits(16));
            if (h.checkWord != br.crcValue()) {
                // The frame is passed over whole, so that the next call starts at the next sync word.
                m_header = h;
                skipToFrameEnd();
                m_header.syncword = 0;
                m_crcFailed = true;
                return -1;
            }
            br.resetCrc();
        } else if (crc) {
            br.pauseCrc();
            h.checkWord = static_cast<int>(br.readBits(16));
            br.resumeCrc();
        }
        if (br.error()) {
            br.restoreA();
            return 1;
        }
        m_header = h;
        m_crcPresent = crc;
        return 0;
    }
    return 0;
}
