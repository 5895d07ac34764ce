#pragma once

#include <cstdint>

#include "mediasdk/engine/MediaComponent.h"

// The calls the engine root makes on components built elsewhere: decoders, the parameter-set
// parsers and the Presenter. Their libraries implement these interfaces.

// A stream's codec and decoder configuration as the playback path describes it.
struct StreamFormat {
    int32_t codec;
    const uint8_t* configuration;
    int32_t configurationLength;
};

// What a decoder is opened for: video and audio codec ids (1 for none), a configuration value
// and the restricted flag that skips the marked rows of the decoder table.
struct StreamDescription {
    int32_t videoCodec;
    int32_t audioCodec;
    int32_t configuration;
    bool restricted;
};

struct DecoderCapabilities {
    uint8_t* scratch1;
    int32_t scratch1Size;
    uint8_t* scratch2;
    int32_t scratch2Size;
    int32_t reserved1;
    int32_t reserved2;
    bool filled;
};

using FormatCheckHook = bool (*)(const StreamFormat* format);
using ForwardedHook = intptr_t (*)(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t);

class MediaDecoder : public MediaComponent {
public:
    virtual FormatCheckHook getFormatCheckHook() = 0;
    virtual ForwardedHook getForwardedHook() = 0;
    virtual void getCapabilities(int32_t configuration, DecoderCapabilities* capabilities) = 0;
    virtual bool open(const StreamDescription* description, void* extra) = 0;
};

class ParameterSetParser : public MediaComponent {
public:
    virtual bool isSameConfiguration(const StreamFormat* format) = 0;
    virtual bool parse(const StreamFormat* format, int32_t first, int32_t second) = 0;
    virtual int32_t width() = 0;
    virtual int32_t height() = 0;
    virtual uint8_t profile() = 0;
    virtual uint8_t level() = 0;
};

class PresenterQuery : public MediaComponent {
public:
    // True while it has a video output and is neither paused nor waiting for a new stream.
    virtual bool isPlaying() = 0;
};
