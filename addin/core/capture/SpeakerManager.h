#pragma once
// Every live speaker of the process, so that their providers are closed, reopened, destroyed and
// made again together: when the output device changes, and when enhanced audio is switched.

#include <mutex>
#include <vector>

class Speaker;

class SpeakerManager {
public:
    // The process's speakers' list.
    static SpeakerManager& Get();

    void AddSpeaker(Speaker* speaker);
    void RemoveSpeaker(Speaker* speaker);
    // True when every speaker is silent (and with none).
    bool AllSilent();
    void ReopenActiveSpeakerProviders();
    void CloseActiveSpeakerProviders();
    // Every speaker stops and loses its provider, then gets a new one and is active again.
    void DestroySpeakerProviders();
    void CreateSpeakerProviders();

private:
    std::vector<Speaker*> Snapshot();

    std::mutex m_listLock;
    std::vector<Speaker*> m_speakers;  // newest first; guarded by m_listLock
};
