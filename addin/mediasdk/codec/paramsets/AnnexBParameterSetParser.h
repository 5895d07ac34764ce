#pragma once

#include <cstdint>
#include <vector>

#include "mediasdk/codec/paramsets/ParameterSetSink.h"
#include "mediasdk/engine/decoding/EngineInterfaces.h"
#include "mediasdk/engine/samples/MediaSample.h"

namespace mediasdk {

enum StereoLayout : int32_t {
    kStereoNone = 0,
    kStereoSideBySide = 1,
    kStereoTopAndBottom = 2,
};

enum AccessUnitResult : int32_t {
    kAccessUnitDone = 1,
    kAccessUnitNotConfigured = 2,
    kAccessUnitParameterSetChanged = 3,
    kAccessUnitSinkRefused = 4,
};

// What the H.264 and HEVC parsers share: the configuration they keep, the frame-packing scan
// over the first NAL units after a configure, the writing of length-prefixed access units to the
// sink as start-code streams, and the engine's view of a parser (a stream format's configuration
// in, the picture size out).
class AnnexBParameterSetParser : public ParameterSetParser {
public:
    bool isSameConfiguration(const StreamFormat* format) override;
    // The engine's parse(format, keep, mode).
    bool parse(const StreamFormat* format, int32_t keep, int32_t mode) override;
    int32_t width() override { return m_displayWidth; }
    int32_t height() override { return m_displayHeight; }

    void setSink(ParameterSetSink* sink) { m_sink = sink; }
    ~AnnexBParameterSetParser() override;

    // Reads the configuration record in the sample's payload. With keep the parser takes a
    // reference to the sample and releases the one it held. The record is read from a copy that
    // the parser keeps (an SPS level raised to the record's is raised there), so a delivered
    // sample is never written to.
    bool configure(MediaSample* sample, bool keep, uint8_t mode);
    // Writes the NAL units of the sample's length-prefixed access unit; an `AccessUnitResult`.
    int32_t processAccessUnit(MediaSample* sample, bool checkParameterSetChange = false);
    bool sameConfiguration(const MediaSample* sample) const;
    bool hasConfiguration() const { return m_keptSample != nullptr || m_hasKeptRecord; }
    MediaSample* keptConfiguration() const { return m_keptSample; }

    // The same on bare bytes; keep holds only the copy of the record.
    bool configure(const uint8_t* record, int32_t size, bool keep, uint8_t mode);
    // Configures again from the kept record (after an in-band parameter-set change).
    bool reconfigure(uint8_t mode);
    int32_t processAccessUnit(int64_t time, const uint8_t* payload, int32_t size, bool checkParameterSetChange);
    bool sameConfiguration(const uint8_t* record, int32_t size) const;

    bool configured() const { return m_configured; }
    int32_t codedWidth() const { return m_codedWidth; }
    int32_t codedHeight() const { return m_codedHeight; }
    int32_t displayWidth() const { return m_displayWidth; }
    int32_t displayHeight() const { return m_displayHeight; }
    int32_t stereoLayout() const { return m_stereoLayout; }
    int32_t nalLengthSize() const { return m_nalLengthSize; }

protected:
    AnnexBParameterSetParser() = default;

    // Parses the record in place (the H.264 reader raises an SPS's level inside it).
    virtual bool parseRecord(uint8_t* record, int32_t size, uint8_t mode) = 0;
    // True when this NAL unit is a parameter set unlike the kept one (H.264 only).
    virtual bool parameterSetChanged(const uint8_t*, int32_t) const { return false; }
    // The header length of a prefix SEI unit, or 0 when the unit is none.
    virtual int32_t seiHeaderLength(const uint8_t* nal, int32_t length) const = 0;

    void armFramePackingScan();
    bool writeStartCode(uint8_t mode, bool first);
    bool writeParameterSet(const uint8_t* nal, int32_t length, uint8_t mode, bool first, bool last);
    const std::vector<uint8_t>& keptRecord() const { return m_keptRecord; }

    ParameterSetSink* m_sink = nullptr;
    bool m_configured = false;
    int32_t m_codedWidth = 0;
    int32_t m_codedHeight = 0;
    int32_t m_displayWidth = 0;
    int32_t m_displayHeight = 0;
    int32_t m_nalLengthSize = 0;

private:
    void scanForFramePacking(const uint8_t* nal, int32_t length);
    // Examines one SEI unit: true when it held the frame-packing message that ends the scan.
    bool readFramePackingSEI(const uint8_t* payload, int32_t length);
    bool writeNALUnit(int64_t time, const uint8_t* nal, int32_t length);

    bool m_scanActive = true;
    int32_t m_scanCountdown = 16;
    int32_t m_stereoLayout = kStereoNone;
    MediaSample* m_keptSample = nullptr;  // one reference held
    bool m_hasKeptRecord = false;
    std::vector<uint8_t> m_keptRecord;
};

}  // namespace mediasdk
