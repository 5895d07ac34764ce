#include "mediasdk/codec/audio/AudioDecoder.h"

namespace mediasdk {

void AudioDecoder::setInput(const AudioInputBlock& block, int32_t flag) {
    m_block = block;
    m_data = block.data;
    setFormat(block, flag);
}

int32_t AudioDecoder::decode(void*, int32_t) { return 0; }

}  // namespace mediasdk
