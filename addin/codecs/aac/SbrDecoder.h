#pragma once

#include "codecs/aac/SbrBitstream.h"
#include "codecs/aac/SbrEnvelope.h"
#include "codecs/aac/SbrFrequencyTables.h"

#include <cstdint>

// The per-element SBR state across frames: the header and its tables, the parsed data of up to
// two channels, their histories and the element's patches. So far it reads payloads and decodes
// envelopes and noise floors (concealing unusable frames); applying them is not wired in yet.
class SbrDecoder {
public:
    // Header defaults for a core rate and frame length (1,024; 960-sample frames are refused
    // by the grid check).
    void init(int coreRate, int frameLength);

    // Reads one fill element's payload of `count` bytes, stored as the aac reader leaves it: the
    // first byte holds the four bits after extension_type in its low bits. `elementId` is the
    // element the payload follows (0 single channel, 1 pair, other ids carry no SBR data),
    // `extensionType` 13 without and 14 with a CRC. Returns 1 when the frame data are usable,
    // 0 when not (the frame-error flag is set), 13 when the first header cannot be used.
    int readPayload(int elementId, int extensionType, const uint8_t* payload, int count);

    const SbrHeader& header() const { return m_header; }
    const SbrFrequencyTables& tables() const { return m_tables; }
    const SbrChannel& channel(int i) const { return m_channels[i & 1]; }
    const SbrPatch& patch() const { return m_patch; }
    const SbrChannelHistory& history(int i) const { return m_history[i & 1]; }

private:
    void installDefaults();

    SbrHeader m_header;
    SbrFrequencyTables m_tables;
    SbrChannel m_channels[2];
    SbrPatch m_patch;
    SbrChannelHistory m_history[2];
};
