#include "core/capture/EnhancedAudioEngine.h"

#include <speex/speex_resampler.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>

#include "core/capture/EnhancedDeviceNames.h"
#include "core/capture/MacSpeakerProvider.h"
#include "platform/PlayerTrace.h"

namespace {

constexpr int32_t kRate = EchoCancellingEngine::kRate;
constexpr size_t kFrame = size_t(EchoCancellingEngine::kFrameSamples);
constexpr int kResampleQuality = SPEEX_RESAMPLER_QUALITY_VOIP;
// How long the thread waits for a captured frame before it keeps time by itself.
constexpr int32_t kCaptureWaitMs = 40;
// What was played is kept this long for the canceller to be given in step with the capture.
constexpr size_t kMostPlayedFrames = 10;

void Trim(std::deque<int16_t>& samples, size_t most) {
    if (samples.size() > most) samples.erase(samples.begin(), samples.end() - ptrdiff_t(most));
}

}  // namespace

struct EnhancedAudioEngine::Channel {
    bool output = false;
    EngineParams params;
    EngineOutputCallback* callback = nullptr;
    SpeexResamplerState* resampler = nullptr;
    int32_t resamplerFrom = 0;
    int32_t resamplerTo = 0;
    // Output: mono samples at the engine's rate; input: mono samples at the channel's rate.
    std::deque<int16_t> samples;
    bool voice = true;
    std::vector<int16_t> pulled;

    ~Channel() {
        if (resampler != nullptr) speex_resampler_destroy(resampler);
    }
    // Resamples mono `in` from `from` to `to` Hz, appending to `samples`.
    void Convert(const int16_t* in, size_t count, int32_t from, int32_t to) {
        if (from == to) {
            samples.insert(samples.end(), in, in + count);
            return;
        }
        if (resampler == nullptr || resamplerFrom != from || resamplerTo != to) {
            if (resampler != nullptr) speex_resampler_destroy(resampler);
            int error = 0;
            resampler = speex_resampler_init(1, spx_uint32_t(from), spx_uint32_t(to), kResampleQuality, &error);
            resamplerFrom = from;
            resamplerTo = to;
        }
        if (resampler == nullptr) return;
        std::vector<int16_t> out(count * size_t(to) / size_t(from) + 16);
        spx_uint32_t inLength = spx_uint32_t(count);
        spx_uint32_t outLength = spx_uint32_t(out.size());
        speex_resampler_process_int(resampler, 0, in, &inLength, out.data(), &outLength);
        samples.insert(samples.end(), out.begin(), out.begin() + ptrdiff_t(outLength));
    }
};

int32_t EnhancedAudioEngine::RateOfCode(int32_t code) {
    switch (code) {
    case 1: return 5512;
    case 2: return 8000;
    case 3: return 11025;
    case 4: return 16000;
    case 5: return 22050;
    case 8: return 44100;
    default: return 0;
    }
}

EnhancedAudioEngine::EnhancedAudioEngine(EnhancedDeviceNames* names) : m_names(names) {}

EnhancedAudioEngine::~EnhancedAudioEngine() { Stop(); }

EnhancedAudioEngine::Channel* EnhancedAudioEngine::RegisterOutputChannel(int32_t type, const EngineParams& params,
                                                                         EngineOutputCallback* callback) {
    if (type != kOutputChannelType || RateOfCode(params.rateCode) == 0 || params.channels < 1 || params.channels > 2) {
        return nullptr;
    }
    auto channel = std::make_unique<Channel>();
    channel->output = true;
    channel->params = params;
    channel->callback = callback;
    std::lock_guard<std::mutex> hold(m_lock);
    m_channels.push_back(std::move(channel));
    return m_channels.back().get();
}

EnhancedAudioEngine::Channel* EnhancedAudioEngine::RegisterInputChannel(int32_t type, const EngineParams& params) {
    if (type != kInputChannelType || RateOfCode(params.rateCode) == 0 || params.channels != 1) return nullptr;
    auto channel = std::make_unique<Channel>();
    channel->params = params;
    std::lock_guard<std::mutex> hold(m_lock);
    m_channels.push_back(std::move(channel));
    return m_channels.back().get();
}

bool EnhancedAudioEngine::SetParams(Channel* channel, const EngineParams& params) {
    if (channel == nullptr || RateOfCode(params.rateCode) == 0 || params.channels < 1 ||
        params.channels > (channel->output ? 2 : 1)) {
        return false;
    }
    std::lock_guard<std::mutex> hold(m_lock);
    if (channel->params.rateCode != params.rateCode) channel->samples.clear();
    channel->params = params;
    return true;
}

EngineParams EnhancedAudioEngine::Params(Channel* channel) {
    std::lock_guard<std::mutex> hold(m_lock);
    return channel != nullptr ? channel->params : EngineParams{};
}

int32_t EnhancedAudioEngine::ReadInput(Channel* channel, uint8_t* to, int32_t frames, bool* voice) {
    if (channel == nullptr || frames <= 0) return 0;
    std::lock_guard<std::mutex> hold(m_lock);
    const size_t n = std::min(size_t(frames), channel->samples.size());
    std::copy_n(channel->samples.begin(), n, reinterpret_cast<int16_t*>(to));
    channel->samples.erase(channel->samples.begin(), channel->samples.begin() + ptrdiff_t(n));
    if (n > 0 && !channel->voice) *voice = false;
    return int32_t(n);
}

void EnhancedAudioEngine::WaitNotPulling(std::unique_lock<std::mutex>& hold, Channel* channel) {
    m_pulled.wait(hold, [&] { return m_pulling != channel; });
}

void EnhancedAudioEngine::DetachPull(Channel* channel) {
    std::unique_lock<std::mutex> hold(m_lock);
    WaitNotPulling(hold, channel);
    if (channel != nullptr) channel->callback = nullptr;
}

void EnhancedAudioEngine::DeleteChannel(Channel* channel) {
    std::unique_ptr<Channel> gone;
    {
        std::unique_lock<std::mutex> hold(m_lock);
        WaitNotPulling(hold, channel);
        auto it = std::find_if(m_channels.begin(), m_channels.end(),
                               [&](const std::unique_ptr<Channel>& c) { return c.get() == channel; });
        if (it == m_channels.end()) return;
        gone = std::move(*it);
        m_channels.erase(it);
    }
}

std::vector<std::string> EnhancedAudioEngine::EnumInputDeviceNames(int32_t most) {
    std::vector<std::string> names;
    std::vector<TAudioDeviceInfo> devices;
    if (IAudioDeviceSystem::get()->listDevices(devices) != kAudioOk) return names;
    for (const TAudioDeviceInfo& device : devices) {
        if (int32_t(names.size()) >= most) break;
        if (device.inputChannels.value_or(0) == 0 || !device.name) continue;
        names.push_back(device.name->substr(0, size_t(kDeviceNameBytes - 1)));
    }
    return names;
}

void EnhancedAudioEngine::SetInputDeviceName(const std::string& name) {
    std::lock_guard<std::mutex> hold(m_lock);
    if (name == m_inputName) return;
    m_inputName = name;
    ++m_inputGeneration;
}

std::string EnhancedAudioEngine::GetInputDeviceName() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_inputName;
}

void EnhancedAudioEngine::SetSettings(const EchoCancellingEngine::Options& options) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_options = options;
    ++m_optionsGeneration;
}

EchoCancellingEngine::Options EnhancedAudioEngine::settings() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_options;
}

bool EnhancedAudioEngine::Start() {
    if (m_thread.IsRunning()) return true;
    // A thread that ended by itself leaves its stop request behind.
    m_thread.Stop(kStopTimeoutMs);
    m_thread.Start(&EnhancedAudioEngine::ThreadEntry, this, 0, "tAudioThread");
    return m_thread.IsRunning();
}

void EnhancedAudioEngine::Stop() {
    // A stop request left on a thread that is not running would keep the next start from
    // starting it.
    if (!m_thread.IsRunning()) return;
    m_thread.RequestStop();
    m_captured.notify_all();
    m_thread.Stop(kStopTimeoutMs);
}

bool EnhancedAudioEngine::IsRunning() const { return m_thread.IsRunning() && !m_thread.IsStopRequested(); }

void EnhancedAudioEngine::ThreadEntry(void* self) { static_cast<EnhancedAudioEngine*>(self)->Run(); }

void EnhancedAudioEngine::OnCapture(TAudioStatus status, const std::byte* data, size_t frames) {
    std::lock_guard<std::mutex> hold(m_ioLock);
    if (status != kAudioOk) {
        PlayerTrace("Enhanced capture problem: %d\n", status);
        return;
    }
    const auto* samples = reinterpret_cast<const int16_t*>(data);
    m_near.insert(m_near.end(), samples, samples + frames);
    Trim(m_near, kMostPlayedFrames * kFrame);
    if (m_near.size() >= kFrame) m_captured.notify_all();
}

TAudioStatus EnhancedAudioEngine::Render(std::byte* out, size_t frames) {
    auto* to = reinterpret_cast<int16_t*>(out);
    std::lock_guard<std::mutex> hold(m_ioLock);
    const size_t n = std::min(frames, m_play.size());
    std::copy_n(m_play.begin(), n, to);
    m_play.erase(m_play.begin(), m_play.begin() + ptrdiff_t(n));
    std::fill(to + n, to + frames, int16_t(0));
    // The canceller's far end is what the device was given, silence included.
    m_played.insert(m_played.end(), to, to + frames);
    Trim(m_played, kMostPlayedFrames * kFrame);
    return kAudioOk;
}

void EnhancedAudioEngine::OpenInput() {
    if (m_input) {
        m_input->stop();
        m_input.reset();
    }
    auto system = IAudioDeviceSystem::get();
    std::vector<TAudioDeviceInfo> devices;
    TAudioDeviceId device = kNoAudioDevice;
    const std::string name = GetInputDeviceName();
    if (system->listDevices(devices) == kAudioOk) {
        for (const TAudioDeviceInfo& info : devices) {
            if (info.inputChannels.value_or(0) > 0 && info.name && *info.name == name) device = info.id;
        }
    }
    if (device == kNoAudioDevice && system->defaultDevice(TAudioScope::kInput, device) != kAudioOk) {
        PlayerTrace("Enhanced audio: no input device\n");
        return;
    }
    std::unique_ptr<IAudioInputStream> stream;
    if (system->openInput(device, stream) != kAudioOk || !stream ||
        stream->setFormat(TAudioStreamFormat{double(kRate), 1, 16, false}) != kAudioOk ||
        stream->setCaptureCallback([this](TAudioStatus status, const std::byte* data, size_t frames) {
            OnCapture(status, data, frames);
        }) != kAudioOk ||
        stream->start() != kAudioOk) {
        PlayerTrace("Enhanced audio: cannot open input device %u\n", device);
        return;
    }
    m_input = std::move(stream);
}

void EnhancedAudioEngine::OpenOutput() {
    auto system = IAudioDeviceSystem::get();
    TAudioDeviceId device = kNoAudioDevice;
    if (m_names != nullptr) {
        if (const std::optional<std::string> uid = m_names->SelectedOutputDeviceUid())
            device = MacSpeakerProvider::OutputDeviceOfUid(*uid);
    } else {
        device = MacSpeakerProvider::OutputDevice();
    }
    if (device == kNoAudioDevice && system->defaultDevice(TAudioScope::kOutput, device) != kAudioOk) {
        PlayerTrace("Enhanced audio: no output device\n");
        return;
    }
    std::unique_ptr<IAudioOutputStream> stream;
    if (system->openOutput(device, stream) != kAudioOk || !stream ||
        stream->setFormat(TAudioStreamFormat{double(kRate), 1, 16, false}) != kAudioOk ||
        stream->setRenderCallback([this](std::byte* out, size_t frames) { return Render(out, frames); }) != kAudioOk ||
        stream->start() != kAudioOk) {
        PlayerTrace("Enhanced audio: cannot open output device %u\n", device);
        return;
    }
    m_output = std::move(stream);
}

void EnhancedAudioEngine::CloseDevices() {
    // Once stop returns the device callbacks run no more.
    if (m_input) m_input->stop();
    if (m_output) m_output->stop();
    m_input.reset();
    m_output.reset();
    std::lock_guard<std::mutex> hold(m_ioLock);
    m_near.clear();
    m_play.clear();
    m_played.clear();
}

void EnhancedAudioEngine::PullOutputs(std::vector<int16_t>* mix) {
    std::fill(mix->begin(), mix->end(), int16_t(0));
    std::vector<int32_t> sum(kFrame, 0);
    std::unique_lock<std::mutex> hold(m_lock);
    for (size_t i = 0; i < m_channels.size(); ++i) {
        Channel* channel = m_channels[i].get();
        if (!channel->output) continue;
        const int32_t rate = RateOfCode(channel->params.rateCode);
        const int32_t channels = channel->params.channels;
        while (channel->samples.size() < kFrame && channel->callback != nullptr) {
            // A frame at the channel's rate and a little more, so that a fractional rate keeps up.
            const int32_t frames = rate / 50 + 1;
            channel->pulled.resize(size_t(frames * channels));
            EngineOutputCallback* callback = channel->callback;
            m_pulling = channel;
            hold.unlock();
            const int32_t got =
                std::clamp(callback->Pull(reinterpret_cast<uint8_t*>(channel->pulled.data()), frames), 0, frames);
            hold.lock();
            m_pulling = nullptr;
            m_pulled.notify_all();
            std::vector<int16_t> mono(static_cast<size_t>(frames));
            for (int32_t f = 0; f < frames; ++f) {
                int32_t v = 0;
                for (int32_t c = 0; c < channels; ++c) v += channel->pulled[size_t(f * channels + c)];
                mono[size_t(f)] = f < got ? int16_t(v / channels) : int16_t(0);
            }
            channel->Convert(mono.data(), mono.size(), rate, kRate);
        }
        const size_t n = std::min(kFrame, channel->samples.size());
        for (size_t s = 0; s < n; ++s) sum[s] += channel->samples[s];
        channel->samples.erase(channel->samples.begin(), channel->samples.begin() + ptrdiff_t(n));
    }
    for (size_t s = 0; s < kFrame; ++s) (*mix)[s] = int16_t(std::clamp(sum[s], -32768, 32767));
}

void EnhancedAudioEngine::DeliverInput(const std::vector<int16_t>& cleaned, bool voice) {
    std::lock_guard<std::mutex> hold(m_lock);
    for (const auto& channel : m_channels) {
        if (channel->output) continue;
        const int32_t rate = RateOfCode(channel->params.rateCode);
        channel->Convert(cleaned.data(), cleaned.size(), kRate, rate);
        channel->voice = voice;
        Trim(channel->samples, size_t(rate) * kMostInputMs / 1000);
    }
}

void EnhancedAudioEngine::Run() {
    PlayerTrace("Enhanced audio engine started\n");
    EchoCancellingEngine canceller;
    int32_t appliedOptions = -1;
    OpenOutput();
    std::vector<int16_t> nearEnd(kFrame);
    std::vector<int16_t> farEnd(kFrame);
    std::vector<int16_t> mix(kFrame);
    std::vector<int16_t> cleaned(kFrame);
    auto next = std::chrono::steady_clock::now();
    while (!m_thread.IsStopRequested()) {
        int32_t inputGeneration = 0;
        int32_t optionsGeneration = 0;
        EchoCancellingEngine::Options options;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            inputGeneration = m_inputGeneration;
            optionsGeneration = m_optionsGeneration;
            options = m_options;
        }
        if (inputGeneration != m_openedGeneration) {
            m_openedGeneration = inputGeneration;
            OpenInput();
        }
        if (optionsGeneration != appliedOptions) {
            appliedOptions = optionsGeneration;
            canceller.SetOptions(options);
        }
        bool haveFrame = false;
        {
            std::unique_lock<std::mutex> hold(m_ioLock);
            if (m_input) {
                m_captured.wait_for(hold, std::chrono::milliseconds(kCaptureWaitMs),
                                    [&] { return m_near.size() >= kFrame || m_thread.IsStopRequested(); });
            }
            if (m_near.size() >= kFrame) {
                std::copy_n(m_near.begin(), kFrame, nearEnd.begin());
                m_near.erase(m_near.begin(), m_near.begin() + ptrdiff_t(kFrame));
                haveFrame = true;
            }
        }
        if (m_thread.IsStopRequested()) break;
        if (!haveFrame) {
            // Without capture the thread keeps the output's time by the clock.
            if (m_input) continue;
            next += std::chrono::milliseconds(1000 * kFrame / kRate);
            const auto now = std::chrono::steady_clock::now();
            if (next < now) next = now;
            std::unique_lock<std::mutex> hold(m_ioLock);
            m_captured.wait_until(hold, next, [&] { return m_thread.IsStopRequested(); });
            std::fill(nearEnd.begin(), nearEnd.end(), int16_t(0));
        }
        PullOutputs(&mix);
        {
            std::lock_guard<std::mutex> hold(m_ioLock);
            if (m_play.size() < kMostQueuedFrames * kFrame) m_play.insert(m_play.end(), mix.begin(), mix.end());
            const size_t n = std::min(kFrame, m_played.size());
            std::copy_n(m_played.begin(), n, farEnd.begin());
            std::fill(farEnd.begin() + ptrdiff_t(n), farEnd.end(), int16_t(0));
            m_played.erase(m_played.begin(), m_played.begin() + ptrdiff_t(n));
        }
        const bool voice = canceller.Process(nearEnd.data(), farEnd.data(), cleaned.data());
        DeliverInput(cleaned, voice);
    }
    CloseDevices();
    m_openedGeneration = -1;
    PlayerTrace("Enhanced audio engine stopped\n");
}
