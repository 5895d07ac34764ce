#pragma once

#include "mediasdk/codec/paramsets/AnnexBParameterSetParser.h"
#include "mediasdk/codec/paramsets/H264PictureParameters.h"
#include "mediasdk/codec/paramsets/H264SequenceParameters.h"

namespace mediasdk {

class MediaEngine;

// Reads an AVCDecoderConfigurationRecord and its parameter sets for a decoder that wants Annex B
// bytes; mode non-zero also holds the SPS and PPS to what the decoders can play.
class H264ParameterSetParser : public AnnexBParameterSetParser {
public:
    static void install();
    static MediaComponent* construct(MediaEngine* engine);

    H264ParameterSetParser() = default;

    const H264SequenceParameters& sequenceParameters() const { return m_sps; }
    const H264PictureParameters& pictureParameters() const { return m_pps; }
    uint8_t profile() override { return uint8_t(m_profile); }
    uint8_t level() override { return uint8_t(m_level); }
    int32_t cropLeft() const { return m_sps.cropLeft; }
    int32_t cropRight() const { return m_sps.cropRight; }
    int32_t cropTop() const { return m_sps.cropTop; }
    int32_t cropBottom() const { return m_sps.cropBottom; }
    int32_t colourMatrixCode() const { return m_sps.colourMatrixCode; }
    bool videoFullRange() const { return m_sps.video_full_range_flag != 0; }

protected:
    bool parseRecord(uint8_t* record, int32_t size, uint8_t mode) override;
    bool parameterSetChanged(const uint8_t* nal, int32_t length) const override;
    int32_t seiHeaderLength(const uint8_t* nal, int32_t length) const override;

private:
    // Reads the SPS entries from `*at`; false ends the configure.
    bool readSequenceSets(uint8_t* record, int32_t size, int32_t* at, int32_t count, uint8_t mode);
    bool readPictureSets(const uint8_t* record, int32_t size, int32_t* at, int32_t count, uint8_t mode);
    void deriveDisplaySize();
    bool withinSequenceLimits() const;

    H264SequenceParameters m_sps;
    H264PictureParameters m_pps;
    int32_t m_profile = 0;
    int32_t m_level = 0;
    int32_t m_ppsOffset = 0;
    int32_t m_spsOffset = 0;
};

}  // namespace mediasdk
