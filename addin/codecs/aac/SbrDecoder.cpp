#include "codecs/aac/SbrDecoder.h"

void SbrDecoder::init(int coreRate, int frameLength) {
    initSbrHeader(m_header, coreRate, frameLength, &m_tables);
    m_tables = SbrFrequencyTables{};
    m_patch = SbrPatch{};
    for (SbrChannelHistory& h : m_history) resetSbrChannelHistory(h, m_header.numTimeSlots);
}

void SbrDecoder::installDefaults() {
    const int frameLength = m_header.frameLength;
    initSbrHeader(m_header, m_header.outputRate / 2, frameLength, &m_tables);
    deriveSbrFrequencyTables(m_header);
    // No band is regenerated on default settings.
    m_tables.kx = 32;
    m_tables.upperBand = 32;
    m_header.state = 1;
}

int SbrDecoder::readPayload(int elementId, int extensionType, const uint8_t* payload, int count) {
    SbrHeader& h = m_header;
    if (!payload || count < 1) {
        if (h.state != 0) h.state = 1;
        return 0;
    }
    h.prevFrameError = h.frameError;
    const int entryState = h.state;
    const bool pair = elementId == 1;
    SbrBitReader reader;
    reader.init(payload, static_cast<int64_t>(count) * 8, 4);
    if (elementId > 1) {
        h.frameError = 1;
        return 0;
    }
    bool usable = true;
    const int covered = count * 8 - 14;
    if (extensionType == 14) {
        if (covered < 0) {
            reader.read(1);
            h.frameError = 1;
            return 0;
        }
        if (!SbrCheckCrc(reader, covered)) {
            h.frameError = 1;
            usable = false;
        }
    }
    const bool headerFlag = reader.read(1) != 0;
    bool replaced = false;
    bool readData = false;
    if (headerFlag && readSbrHeader(h, reader, pair)) {
        if (deriveSbrFrequencyTables(h) == 0) {
            h.state = 2;
            replaced = true;
            readData = true;
        } else if (h.state == 0) {
            return 13;
        } else {
            installDefaults();
        }
    } else if (h.state == 0) {
        installDefaults();
    } else {
        readData = h.state == 2;
    }
    if (readData) {
        const int ok = pair ? readSbrChannelPairElement(h, m_channels[0], m_channels[1], reader)
                            : readSbrSingleChannelElement(h, m_channels[0], reader);
        const int64_t used = (reader.position() + 7) / 8 * 8;
        if (!ok || used != static_cast<int64_t>(count) * 8) usable = false;
    } else {
        usable = false;
    }
    if (replaced && h.state == 2 &&
        buildSbrPatches(m_patch, 0, m_tables.kx, m_tables.fMaster, m_tables.nMaster, m_tables.fTableNoise, m_tables.nQ,
                        m_tables.upperBand, h.outputRate) != 0)
        h.state = 1;
    if (!usable) h.frameError = 1;
    // Envelopes of unusable frames are concealed from the history.
    if (h.state == 2 && (usable || entryState != 0))
        decodeSbrEnvelopes(h, m_channels[0], m_history[0], pair ? &m_channels[1] : nullptr,
                           pair ? &m_history[1] : nullptr);
    return usable ? 1 : 0;
}
