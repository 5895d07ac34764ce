#include "core/capture/SpeakerManager.h"

#include <algorithm>

#include "core/capture/Speaker.h"
#include "platform/PlayerTrace.h"

SpeakerManager& SpeakerManager::Get() {
    static SpeakerManager manager;
    return manager;
}

void SpeakerManager::AddSpeaker(Speaker* speaker) {
    PlayerTrace("Speaker added: %#lx\n", (unsigned long)(uintptr_t)speaker);
    std::lock_guard<std::mutex> hold(m_listLock);
    m_speakers.insert(m_speakers.begin(), speaker);
}

void SpeakerManager::RemoveSpeaker(Speaker* speaker) {
    PlayerTrace("Speaker removed: %#lx\n", (unsigned long)(uintptr_t)speaker);
    std::lock_guard<std::mutex> hold(m_listLock);
    m_speakers.erase(std::remove(m_speakers.begin(), m_speakers.end(), speaker), m_speakers.end());
}

bool SpeakerManager::AllSilent() {
    std::lock_guard<std::mutex> hold(m_listLock);
    return std::all_of(m_speakers.begin(), m_speakers.end(), [](Speaker* speaker) { return speaker->silent(); });
}

std::vector<Speaker*> SpeakerManager::Snapshot() {
    std::lock_guard<std::mutex> hold(m_listLock);
    return m_speakers;
}

// The providers are changed without the list lock; the list may not lose a speaker meanwhile: a
// speaker goes on the thread that made it, which is the one that drives these.
void SpeakerManager::ReopenActiveSpeakerProviders() {
    PlayerTrace("SpeakerManager::ReopenActiveSpeakerProviders\n");
    for (Speaker* speaker : Snapshot()) speaker->ReopenProvider();
}

void SpeakerManager::CloseActiveSpeakerProviders() {
    PlayerTrace("SpeakerManager::CloseActiveSpeakerProviders\n");
    for (Speaker* speaker : Snapshot()) speaker->CloseProvider();
}

void SpeakerManager::DestroySpeakerProviders() {
    PlayerTrace("SpeakerManager::DestroySpeakerProviders()\n");
    for (Speaker* speaker : Snapshot()) {
        speaker->SetActive(false);
        speaker->Stop(true);
        speaker->DestroyProvider();
    }
}

void SpeakerManager::CreateSpeakerProviders() {
    PlayerTrace("SpeakerManager::CreateSpeakerProviders()\n");
    for (Speaker* speaker : Snapshot()) {
        speaker->MakeProvider();
        speaker->SetActive(true);
    }
}
