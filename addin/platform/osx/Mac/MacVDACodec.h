#pragma once
// The platform's hardware H.264 decoder, whose framework is loaded at run time by its path.
// Where the framework or its "VDADecoderCreate" entry is missing (every machine of this kind),
// no decoder can be made: Create answers none and the stream keeps its software decoder.

#include <cstdint>

class MacVDACodec {
public:
    // The output variants: pictures for Video objects, StageVideo surfaces or video textures.
    enum Variant : int32_t { kVideo = 0, kStageVideo = 1, kVideoTexture = 2 };
    static constexpr const char* kFrameworkPath =
        "/System/Library/Frameworks/VideoDecodeAcceleration.framework/VideoDecodeAcceleration";

    // Loads the framework once per process and looks up its four entry points.
    static bool LoadFramework();
    // Null when the platform has no hardware decoder.
    static MacVDACodec* Create(Variant variant);
    // "AppleVA,H264,,," followed by the variant's word ("Video", "StageVideo", "VideoTexture").
    static bool CodecInfo(Variant variant, char* out, int32_t capacity);

private:
    MacVDACodec() = default;
};
