#include "core/capture/EchoCancellingEngine.h"

#include <speex/speex_echo.h>
#include <speex/speex_preprocess.h>

EchoCancellingEngine::EchoCancellingEngine() { Build(); }

EchoCancellingEngine::~EchoCancellingEngine() { Destroy(); }

void EchoCancellingEngine::Destroy() {
    if (m_preprocess != nullptr) speex_preprocess_state_destroy(m_preprocess);
    if (m_echo != nullptr) speex_echo_state_destroy(m_echo);
    m_preprocess = nullptr;
    m_echo = nullptr;
}

void EchoCancellingEngine::Build() {
    Destroy();
    const int32_t tailMs = m_options.echoPath == kLongEchoPath ? kLongPathMs : kShortPathMs;
    if (m_options.mode != kModeOff) {
        m_echo = speex_echo_state_init(kFrameSamples, kRate * tailMs / 1000);
        int rate = kRate;
        if (m_echo != nullptr) speex_echo_ctl(m_echo, SPEEX_ECHO_SET_SAMPLING_RATE, &rate);
    }
    m_preprocess = speex_preprocess_state_init(kFrameSamples, kRate);
    if (m_preprocess == nullptr) return;
    int on = 1;
    int denoise = m_options.noiseSuppression ? 1 : 0;
    int agc = m_options.autoGain ? 1 : 0;
    speex_preprocess_ctl(m_preprocess, SPEEX_PREPROCESS_SET_DENOISE, &denoise);
    speex_preprocess_ctl(m_preprocess, SPEEX_PREPROCESS_SET_AGC, &agc);
    speex_preprocess_ctl(m_preprocess, SPEEX_PREPROCESS_SET_VAD, &on);
    if (m_options.nonLinearProcessing && m_echo != nullptr) {
        int suppress = kEchoSuppressDb;
        int active = kEchoSuppressActiveDb;
        speex_preprocess_ctl(m_preprocess, SPEEX_PREPROCESS_SET_ECHO_STATE, m_echo);
        speex_preprocess_ctl(m_preprocess, SPEEX_PREPROCESS_SET_ECHO_SUPPRESS, &suppress);
        speex_preprocess_ctl(m_preprocess, SPEEX_PREPROCESS_SET_ECHO_SUPPRESS_ACTIVE, &active);
    }
}

void EchoCancellingEngine::SetOptions(const Options& options) {
    const bool rebuild =
        options.echoPath != m_options.echoPath || options.nonLinearProcessing != m_options.nonLinearProcessing ||
        options.noiseSuppression != m_options.noiseSuppression || options.autoGain != m_options.autoGain ||
        (options.mode == kModeOff) != (m_options.mode == kModeOff);
    m_options = options;
    if (rebuild) Build();
}

void EchoCancellingEngine::Reset() {
    if (m_echo != nullptr) speex_echo_state_reset(m_echo);
}

bool EchoCancellingEngine::Process(const int16_t* nearEnd, const int16_t* farEnd, int16_t* out) {
    if (m_echo == nullptr) {
        for (int32_t i = 0; i < kFrameSamples; ++i) out[i] = nearEnd[i];
    } else {
        speex_echo_cancellation(m_echo, nearEnd, farEnd, out);
    }
    if (m_preprocess == nullptr) return true;
    return speex_preprocess_run(m_preprocess, out) != 0;
}
