#pragma once

#include "codecs/aac/AacDecoderCore.h"

#include <memory>

// The decoder object its clients hold: SetParams once, then per configuration CheckConfig (or
// SetConfig directly), SetConfig and SetFormat, then per frame ParseFrame and, when that returned
// 0, DecodeFrame. Results: 0 success, 1 more input needed, -1 no input or CRC failure (the failing
// ADTS frame is consumed; the next call resynchronises), -2 a null
// argument, -3 no decoder core, -4 unsupported or invalid, -5 corrupt bitstream.
class AacDecoder {
public:
    AacDecoder();
    virtual ~AacDecoder();
    AacDecoder(const AacDecoder&) = delete;
    AacDecoder& operator=(const AacDecoder&) = delete;

    int SetParams(const AacDecoderParams* params);
    int CheckConfig(AacStreamConfig* config);
    int SetConfig(AacStreamConfig* config);
    int SetFormat(const AacStreamFormat* format);
    int ParseFrame(AacInputBuffer* input, AacFrameInfo* info);
    int DecodeFrame(AacOutputBuffer* output, AacPcmInfo* info);
    // SBR channel pairs real-valued (0, the default) or complex (1); -4 for another value.
    int SetSbrProcessingMode(int mode);

    // For tests: the same operations on an object whose core is missing.
    static AacDecoder withoutCore();

private:
    struct NoCore {};
    explicit AacDecoder(NoCore) {}
    std::unique_ptr<AacDecoderCore> m_core;
};
