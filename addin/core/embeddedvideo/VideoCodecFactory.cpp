#include "core/embeddedvideo/VideoCodecFactory.h"

#include "core/SorensonCodec/SorensonCodec.h"
#include "core/VP6Codec/Vp6Codec.h"
#include "core/videocodec/ScreenVideoDecompressor.h"

namespace {

constexpr int32_t kCodecSorenson = 2;
constexpr int32_t kCodecScreenVideo = 3;
constexpr int32_t kCodecVp6 = 4;
constexpr int32_t kCodecVp6Alpha = 5;

}  // namespace

VideoCodec* CreateVideoCodec(VideoObject* object, VideoCodecHost* host) {
    if (object == nullptr) return nullptr;
    VideoCodec* codec = nullptr;
    switch (object->codecId) {
    case kCodecSorenson: codec = new SorensonCodec(nullptr, host, 0); break;
    case kCodecScreenVideo: codec = new ScreenVideoDecompressor(nullptr, host, 0); break;
    case kCodecVp6:
    case kCodecVp6Alpha: codec = new Vp6Codec(nullptr, host, 0); break;
    default: return nullptr;
    }
    object->SetVideoCodec(codec);
    return codec;
}
