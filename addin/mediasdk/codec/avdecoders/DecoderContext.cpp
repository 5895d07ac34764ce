#include "mediasdk/codec/avdecoders/DecoderContext.h"

#include <cstring>

namespace mediasdk {

AVCodecContext* allocDecoderContext(AVCodecID id, const uint8_t* config, int32_t size) {
    const AVCodec* codec = avcodec_find_decoder(id);
    if (codec == nullptr) return nullptr;
    AVCodecContext* context = avcodec_alloc_context3(codec);
    if (context == nullptr) return nullptr;
    if (config != nullptr && size > 0) {
        // libavcodec's bit readers may read past the end: the padding keeps that inside the copy.
        context->extradata = static_cast<uint8_t*>(av_mallocz(size_t(size) + AV_INPUT_BUFFER_PADDING_SIZE));
        if (context->extradata == nullptr) {
            avcodec_free_context(&context);
            return nullptr;
        }
        std::memcpy(context->extradata, config, size_t(size));
        context->extradata_size = size;
    }
    return context;
}

}  // namespace mediasdk
