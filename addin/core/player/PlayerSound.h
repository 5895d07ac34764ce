// What the process-wide mixer asks of one player: its sound users, the completions of its
// finished channels (delivered on the main thread by the player's idle step), its latest sound
// event, waking its core loop, its global sound transform and its decompressors.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "core/sndmix/SoundMixHost.h"

class CorePlayer;
class CoreSoundMix;

class PlayerSound : public SoundMixPlayer {
public:
    explicit PlayerSound(CorePlayer* player);
    // Stops this player's channels and releases the completions not delivered yet.
    ~PlayerSound() override;
    PlayerSound(const PlayerSound&) = delete;
    PlayerSound& operator=(const PlayerSound&) = delete;

    // Called with the sound lock held, from any thread.
    void CountSoundUser(bool on) override;
    void QueueSoundCompletion(CSoundChannel* channel) override;
    void NoteSoundEvent() override;
    void WakeCoreLoop() override;
    SoundXform GlobalSoundXform() override;
    CoreSoundDecompressor* CreateSoundDecompressor(uint32_t codec) override;
    // The system's content reaches every sound; other content the sounds of its own domain.
    bool CanAccessSound(const SecurityContext* accessor, const SecurityContext* owner) override;
    // The player's collector: its channels are its roots.
    zvm::GC* SoundCollector() override;

    // Stops this player's channels and lets go of the completions not delivered yet: what the
    // content started ends without telling it.
    void StopSounds();
    // The process-wide mixer of the player's globals (the process's when the player has none);
    // null without one.
    CoreSoundMix* SoundMix();
    // The idle step's share, on the main thread: purges channels the mix ended and delivers each
    // queued completion to the handler, then releases the channel. The number delivered.
    int DeliverSoundCompletions();

    // Where completion events go (the script bindings install it); called without any lock.
    using CompletionHandler = void (*)(void* context, CSoundChannel* channel);
    void SetCompletionHandler(CompletionHandler handler, void* context);
    // The handler installed now, so that one installed after it can hand on what is not its own.
    void GetCompletionHandler(CompletionHandler* handler, void** context) const;

    void SetGlobalSoundXform(const SoundXform& xform);
    int SoundUsers() const;
    int32_t LastSoundEventTime() const;

private:
    CorePlayer* m_player;
    mutable std::mutex m_lock;
    int m_soundUsers = 0;
    int32_t m_lastSoundEvent = 0;
    bool m_hasSoundEvent = false;
    SoundXform m_global;
    std::vector<CSoundChannel*> m_completions;
    CompletionHandler m_handler = nullptr;
    void* m_handlerContext = nullptr;
};
