// A legacy stream's audio played through a clip (MovieClip.attachAudio): the stream's sound
// channel takes the clip as its timeline, so the clip's sound settings and its parents' shape it as
// they shape the clip's own sounds. A clip that ends hands its channels to its parent (the
// timeline's sound end) and is none from then on.
#include "core/CorePlayer/CorePlayer.h"
#include "core/sdoactions/ActionPlayer.h"
#include "core/sdoactions/NativeNetConnection.h"
#include "core/sndmix/CoreSoundMix.h"
#include "core/sndmix/SoundChannel.h"
#include "core/splay/ScriptThread.h"

ScriptThread* LegacyStream::AudioClip() const { return m_audioClip != nullptr ? m_audioClip->thread : nullptr; }

void LegacyStream::AttachAudioClip(ScriptThread* clip) {
    if (m_audioClip != nullptr) m_audioClip->Release();
    m_audioClip = clip != nullptr ? clip->GetHandle() : nullptr;
    // Played by a clip, it keeps its object though script lets go of it.
    if (clip != nullptr) HoldOwner(true);
    CoreSoundMix* mix = m_connection->SoundMix();
    if (mix == nullptr) return;
    // The queue's lock, then the mixer's sound lock: the order the stream's sound start keeps.
    TMutexLocker queueHold(&receiveQueue.Lock());
    SoundLockHold hold(mix);
    if (CSoundChannel* channel = receiveQueue.SoundChannel()) channel->timeline = clip;
}

SecurityContext* LegacyConnection::SoundSecurityContext(NetStream*, bool) {
    return m_host->player()->GetRootSecurityContext();
}

SoundTimeline* LegacyConnection::SoundTimelineOf(NetStream* stream) {
    return static_cast<LegacyStream*>(stream)->AudioClip();
}

LegacyStream* LegacyConnection::StreamWithAudioClip(const ScriptThread* clip) const {
    for (const auto& stream : m_streams)
        if (stream->AudioClip() == clip) return stream.get();
    return nullptr;
}

LegacyStream* LegacyStreamHost::AudioSourceOf(const ScriptThread* clip) const {
    for (const auto& connection : m_connections)
        if (LegacyStream* stream = connection->StreamWithAudioClip(clip)) return stream;
    return nullptr;
}
