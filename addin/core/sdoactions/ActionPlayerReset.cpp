// What a reset of a legacy player ends of its content's services: they stay configured for the
// next content, but nothing the old content started goes on. And the player's end.
#include "core/sdoactions/ActionPlayer.h"
#include "core/sdoactions/NativeLocalConnection.h"
#include "core/sdoactions/NativeNetConnection.h"
#include "core/sdoactions/NativePrintJob.h"
#include "core/sdoactions/NativeSharedObject.h"
#include "core/sdoactions/NativeSoundObject.h"

void ActionPlayer::CancelPrintJob() { PrintJobComplete(this, false); }

void ActionPlayer::FlushSharedObjectsForReset() {
    if (m_sharedObjects != nullptr) m_sharedObjects->WriteUnflushed();
}

void ActionPlayer::CloseNetConnections() {
    if (m_streams != nullptr) m_streams->CloseAll();
}

void ActionPlayer::OnNetworkChange() {
    CorePlayer::OnNetworkChange();
    if (m_streams != nullptr) m_streams->NetworkChanged();
}

void ActionPlayer::CloseLocalConnections() {
    if (m_localConnections != nullptr) m_localConnections->CloseAll();
}

void ActionPlayer::UnloadSoundLevels() { UnloadLoadedSounds(&m_interpreter); }

void ActionPlayer::Shutdown() {
    if (!tornDown) {
        tornDown = true;
        ResetPlayer(true);
    }
    CorePlayer::Shutdown();
}

void ActionPlayer::ReleaseManagers() {
    m_microphones.reset();
    m_cameras.reset();
    // What the objects hold is written while their host still answers for the player: its
    // pointer is gone while it is destroyed.
    if (m_sharedObjects != nullptr) m_sharedObjects->WriteUnflushed();
    m_sharedObjects.reset();
}
