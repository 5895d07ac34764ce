#include "mediasdk/codec/paramsets/HEVCParameterSetParser.h"

#include "mediasdk/codec/paramsets/VideoUsability.h"
#include "mediasdk/engine/MediaEngine.h"

namespace mediasdk {

namespace {

// Record offsets.
constexpr int32_t kLengthSizeOffset = 21;
constexpr int32_t kArrayCountOffset = 22;
constexpr int32_t kFirstArray = 23;
// An array's type byte and NAL count come before the first NAL unit's length.
constexpr int32_t kArrayHeader = 5;

constexpr uint8_t kNALTypeBits = 0x7E;
constexpr uint8_t kNALSequenceSetBits = 33 << 1;
constexpr uint8_t kNALPrefixSEIBits = 39 << 1;
constexpr int32_t kNALHeaderLength = 2;

}  // namespace

void HEVCParameterSetParser::install() {
    MediaEngine::setComponentConstructor(kHEVCParameterSetParser, &HEVCParameterSetParser::construct);
}

MediaComponent* HEVCParameterSetParser::construct(MediaEngine*) { return new HEVCParameterSetParser(); }

int32_t HEVCParameterSetParser::seiHeaderLength(const uint8_t* nal, int32_t length) const {
    return length > kNALHeaderLength && (nal[0] & kNALTypeBits) == kNALPrefixSEIBits ? kNALHeaderLength : 0;
}

bool HEVCParameterSetParser::parseRecord(uint8_t* record, int32_t size, uint8_t mode) {
    armFramePackingScan();
    int32_t arrays = 0;
    m_nalLengthSize = 0;
    if (size >= kArrayCountOffset) {
        m_nalLengthSize = (record[kLengthSizeOffset] & 3) + 1;
        // A record that ends right before its array count holds no arrays.
        arrays = size > kArrayCountOffset ? record[kArrayCountOffset] : 0;
    }
    int32_t at = kFirstArray;
    // Each array is read as holding one NAL unit, the way the records the demuxers build do.
    for (int32_t i = 0; i < arrays; ++i) {
        if (size - at < kArrayHeader) return false;
        const int32_t length = (int32_t(record[at + 3]) << 8) | record[at + 4];
        at += kArrayHeader;
        if (length > size - at) return false;
        const uint8_t* nal = record + at;
        at += length;
        if (!writeParameterSet(nal, length, mode, i == 0, false)) return false;
        if (length > kNALHeaderLength && (nal[0] & kNALTypeBits) == kNALSequenceSetBits) {
            *m_sps = HEVCSequenceParameters();
            parseHEVCSequenceParameters(nal + kNALHeaderLength, length - kNALHeaderLength, m_sps.get());
            deriveDisplaySize();
        }
    }
    if (m_sink != nullptr && !m_sink->writeParameterSetBytes(nullptr, 0, mode, arrays == 0, true)) return false;
    m_configured = true;
    return true;
}

void HEVCParameterSetParser::deriveDisplaySize() {
    const HEVCSequenceParameters& s = *m_sps;
    m_codedWidth = s.pic_width_in_luma_samples;
    m_codedHeight = s.pic_height_in_luma_samples;
    m_displayWidth = s.displayWidth;
    m_displayHeight = s.displayHeight;
    if (s.vui_parameters_present_flag == 0) return;
    const int64_t width = int64_t(m_codedWidth) - (int64_t(s.confWinLeft) + s.confWinRight);
    m_displayHeight = pictureDimension(int64_t(m_codedHeight) - (int64_t(s.confWinTop) + s.confWinBottom));
    m_displayWidth = scaledDisplayWidth(width, s.sarWidth, s.sarHeight);
}

}  // namespace mediasdk
