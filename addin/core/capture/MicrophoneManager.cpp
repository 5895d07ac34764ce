#include "core/capture/MicrophoneManager.h"

#include <algorithm>
#include <utility>

#include "core/PlayerHost/CoreGlobals.h"
#include "core/capture/MacAudioInput.h"
#include "core/capture/Microphone.h"
#include "core/capture/StageMicrophone.h"
#include "core/sndmix/CoreSoundMix.h"

namespace {

std::mutex g_processLock;
MicrophoneManager* g_process = nullptr;  // guarded by g_processLock

}  // namespace

MicrophoneManager::~MicrophoneManager() {
    std::vector<Microphone*> microphones;
    Microphone* stage;
    {
        std::lock_guard<std::mutex> hold(m_listLock);
        microphones.swap(m_microphones);
        stage = std::exchange(m_stage, nullptr);
    }
    for (Microphone* microphone : microphones) delete microphone;
    // Its end takes the tap off the mixer.
    delete stage;
}

Microphone* MicrophoneManager::GetStageMicrophone(bool create) {
    {
        std::lock_guard<std::mutex> hold(m_listLock);
        if (m_stage != nullptr || !create) return m_stage;
    }
    // Made without the list lock, which the mixer's render thread takes under the sound lock: the
    // microphone's own locks come after the sound lock's holders.
    auto* made = new StageMicrophone(this);
    Microphone* stage;
    {
        std::lock_guard<std::mutex> hold(m_listLock);
        if (m_stage == nullptr) m_stage = std::exchange(made, nullptr);
        stage = m_stage;
    }
    delete made;
    return stage;
}

void MicrophoneManager::AppendStageAudio(const uint8_t* data, int32_t bytes, uint32_t format) {
    if (data == nullptr || bytes <= 0) return;
    // Only looked up: the render thread makes nothing.
    if (Microphone* stage = GetStageMicrophone(false)) stage->AppendIncomingAudio(data, bytes, int32_t(format & 0xF));
}

void MicrophoneManager::TapMixer(bool on) {
    CoreGlobals* globals = CoreGlobals::Instance();
    if (on) {
        CoreSoundMix* mix = globals != nullptr ? globals->GetSoundMix() : nullptr;
        if (mix == nullptr || mix == m_tappedMix) return;
        TapMixer(false);
        mix->SetOutputTap(kAudioOutputHookTap, &m_stageTap);
        m_tappedMix = mix;
        return;
    }
    // A mixer torn down with the last player took the tap with it.
    CoreSoundMix* tapped = std::exchange(m_tappedMix, nullptr);
    if (tapped != nullptr && globals != nullptr && globals->ExistingSoundMix() == tapped)
        tapped->SetOutputTap(kAudioOutputHookTap, nullptr);
}

MicrophoneManager* MicrophoneManager::Get() {
    std::lock_guard<std::mutex> hold(g_processLock);
    if (g_process == nullptr) g_process = new MacMicrophoneManager();
    return g_process;
}

void MicrophoneManager::Install(MicrophoneManager* manager) {
    MicrophoneManager* previous;
    {
        std::lock_guard<std::mutex> hold(g_processLock);
        previous = std::exchange(g_process, manager);
    }
    if (previous != nullptr && previous != manager) previous->Destroy();
}

Microphone* MicrophoneManager::FindMicrophone(int32_t index) {
    std::lock_guard<std::mutex> hold(m_listLock);
    for (Microphone* microphone : m_microphones) {
        if (microphone->index() == index) return microphone;
    }
    return nullptr;
}

Microphone* MicrophoneManager::GetMicrophone(int32_t index, int32_t gain, bool echoSuppression) {
    if (Microphone* found = FindMicrophone(index)) return found;
    auto* made = new Microphone(this, index, gain, echoSuppression);
    std::lock_guard<std::mutex> hold(m_listLock);
    // Another thread may have made it meanwhile.
    for (Microphone* microphone : m_microphones) {
        if (microphone->index() == index) {
            delete made;
            return microphone;
        }
    }
    m_microphones.insert(m_microphones.begin(), made);
    return made;
}

void MicrophoneManager::Append(Microphone* microphone) {
    std::lock_guard<std::mutex> hold(m_listLock);
    m_microphones.insert(m_microphones.begin(), microphone);
}

void MicrophoneManager::Refresh(int32_t gain, bool echoSuppression, std::vector<Microphone*>* released) {
    const int32_t count = GetDeviceCount();
    std::vector<std::string> names(size_t(std::max(count, 0)));
    for (int32_t i = 0; i < count; ++i) GetDeviceName(i, &names[size_t(i)]);
    std::vector<Microphone*> fresh;
    {
        std::lock_guard<std::mutex> hold(m_listLock);
        const bool same = size_t(count) == m_microphones.size() &&
                          std::all_of(names.begin(), names.end(), [&](const std::string& name) {
                              return std::any_of(m_microphones.begin(), m_microphones.end(),
                                                 [&](Microphone* m) { return m->name() == name; });
                          });
        if (same && m_enumerated) return;
        m_enumerated = true;
    }
    // Fresh microphones are made without the lock: their construction asks the platform.
    for (int32_t i = 0; i < count; ++i) fresh.push_back(new Microphone(this, i, gain, echoSuppression));
    std::vector<Microphone*> kept;
    std::vector<Microphone*> dropped;
    {
        std::lock_guard<std::mutex> hold(m_listLock);
        std::vector<Microphone*> old;
        old.swap(m_microphones);
        for (Microphone*& made : fresh) {
            auto match = std::find_if(old.begin(), old.end(), [&](Microphone* m) {
                return m != nullptr && m->index() != Microphone::kDetachedIndex && m->name() == made->name();
            });
            if (match != old.end()) {
                (*match)->setIndex(made->index());
                dropped.push_back(std::exchange(made, *match));
                *match = nullptr;
            }
            kept.push_back(made);
        }
        for (Microphone* m : old) {
            if (m != nullptr) released->push_back(m);
        }
        m_microphones.assign(kept.rbegin(), kept.rend());
    }
    for (Microphone* m : dropped) delete m;
}
