#include "codecs/aac/AacDecoder.h"

#include <new>

AacDecoder::AacDecoder() : m_core(new (std::nothrow) AacDecoderCore()) {}

AacDecoder::~AacDecoder() = default;

AacDecoder AacDecoder::withoutCore() { return AacDecoder(NoCore{}); }

int AacDecoder::SetParams(const AacDecoderParams* params) {
    if (!m_core) return kAacNoCore;
    if (!params) return kAacNullArgument;
    return m_core->SetOptions(*params);
}

int AacDecoder::CheckConfig(AacStreamConfig* config) {
    if (!m_core) return kAacNoCore;
    if (!config) return kAacNullArgument;
    return m_core->ParseConfig(*config);
}

int AacDecoder::SetConfig(AacStreamConfig* config) {
    if (!m_core) return kAacNoCore;
    if (!config) return kAacNullArgument;
    return m_core->SetConfig(*config);
}

int AacDecoder::SetFormat(const AacStreamFormat* format) {
    if (!m_core) return kAacNoCore;
    if (!format) return kAacNullArgument;
    return m_core->SetOutputFormat(*format);
}

int AacDecoder::ParseFrame(AacInputBuffer* input, AacFrameInfo* info) {
    if (!m_core) return kAacNoCore;
    if (!input || !info || !input->data) return kAacNullArgument;
    return m_core->DecodeFrame(*input, info);
}

int AacDecoder::DecodeFrame(AacOutputBuffer* output, AacPcmInfo* info) {
    if (!m_core) return kAacNoCore;
    if (!output || !info || !output->data) return kAacNullArgument;
    return m_core->RenderFrame(*output, info);
}

int AacDecoder::SetSbrProcessingMode(int mode) {
    if (!m_core) return kAacNoCore;
    return m_core->SetSbrProcessingMode(mode);
}
