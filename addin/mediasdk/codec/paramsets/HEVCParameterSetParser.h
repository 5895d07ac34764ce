#pragma once

#include <memory>

#include "mediasdk/codec/paramsets/AnnexBParameterSetParser.h"
#include "mediasdk/codec/paramsets/HEVCSequenceParameters.h"

namespace mediasdk {

class MediaEngine;

// Reads an HEVCDecoderConfigurationRecord and its SPS for a decoder that wants Annex B bytes.
// It holds the stream to no limits and does not look for in-band parameter-set changes.
class HEVCParameterSetParser : public AnnexBParameterSetParser {
public:
    static void install();
    static MediaComponent* construct(MediaEngine* engine);

    HEVCParameterSetParser() = default;

    const HEVCSequenceParameters& sequenceParameters() const { return *m_sps; }
    uint8_t profile() override { return m_sps->general.profile_idc; }
    uint8_t level() override { return uint8_t(m_sps->general.level_idc); }
    int32_t colourMatrixCode() const { return m_sps->colourMatrixCode; }
    bool videoFullRange() const { return m_sps->video_full_range_flag != 0; }

protected:
    bool parseRecord(uint8_t* record, int32_t size, uint8_t mode) override;
    int32_t seiHeaderLength(const uint8_t* nal, int32_t length) const override;

private:
    void deriveDisplaySize();

    // Large (reference picture sets and scaling lists): on the heap, not in the component.
    std::unique_ptr<HEVCSequenceParameters> m_sps = std::make_unique<HEVCSequenceParameters>();
};

}  // namespace mediasdk
