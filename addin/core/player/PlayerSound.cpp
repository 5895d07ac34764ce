#include "core/player/PlayerSound.h"

#include "core/CorePlayer/CorePlayer.h"
#include "core/PlayerHost/CoreGlobals.h"
#include "core/Security/SecurityContext.h"
#include "core/player/PlayerHooks.h"
#include "core/sndcodec/SoundDecompressorSet.h"
#include "core/sndmix/CoreSoundMix.h"
#include "core/sndmix/SoundChannel.h"
#include "platform/PlayerTrace.h"

namespace {
CoreGlobals* GlobalsOf(CorePlayer* player) {
    return player->globals() != nullptr ? player->globals() : CoreGlobals::Instance();
}
CoreSoundMix* ExistingMix(CorePlayer* player) {
    CoreGlobals* globals = GlobalsOf(player);
    return globals != nullptr ? globals->ExistingSoundMix() : nullptr;
}
}  // namespace

// Decompressor sets of streams make their decompressors the way the player does.
void InstallDecompressorMakerHook() {
    SoundDecompressorMakers::player = [](uint32_t codec, CorePlayer* player) {
        return player->CreateSoundDecompressor(codec);
    };
}

PlayerSound::PlayerSound(CorePlayer* player) : m_player(player) {
    static const bool installed = [] {
        CoreGlobals::s_hooks.serviceChannels = [](CoreSoundMix* mix, CorePlayer* owner) {
            if (PlayerSound* sound = owner->PlayerSoundIfMade()) mix->ServiceChannels(sound);
        };
        return true;
    }();
    static_cast<void>(installed);
}

PlayerSound::~PlayerSound() { StopSounds(); }

void PlayerSound::StopSounds() {
    if (CoreSoundMix* mix = ExistingMix(m_player)) mix->StopPlayerSounds(this);
    std::vector<CSoundChannel*> due;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        due.swap(m_completions);
    }
    for (CSoundChannel* c : due) {
        c->SetScriptChannel(nullptr);
        c->Release();
    }
}

CoreSoundDecompressor* PlayerSound::CreateSoundDecompressor(uint32_t codec) {
    return m_player->CreateSoundDecompressor(codec);
}

CoreSoundDecompressor* CorePlayer::CreateSoundDecompressor(uint32_t codec) {
    if (CoreSoundDecompressor* platform = CreatePlatformSoundDecompressor(codec)) return platform;
    return CreateCoreSoundDecompressor(codec, this);
}

bool PlayerSound::CanAccessSound(const SecurityContext* accessor, const SecurityContext* owner) {
    if (accessor == owner) return true;
    if (accessor == nullptr || owner == nullptr) return false;
    // Contexts of the player's table answer by their domains and grants, with the allowances of
    // old movies; others by their URLs.
    if (accessor->exactDomain != nullptr && owner->exactDomain != nullptr)
        return SecurityContext::CanAccessLegacy(accessor, owner);
    if (accessor->IsSystemDomain()) return true;
    return CorePlayer::SameDomain(accessor->GetURL(), owner->GetURL(), accessor->UsesExactDomainRules());
}

zvm::GC* PlayerSound::SoundCollector() { return m_player->gc(); }

void PlayerSound::CountSoundUser(bool on) {
    std::lock_guard<std::mutex> hold(m_lock);
    if (on) {
        ++m_soundUsers;
    } else if (m_soundUsers > 0) {
        --m_soundUsers;
    } else {
        // One less than were counted: the count stays at zero.
        ZORVEL_ASSERT_FAILED();
    }
}

void PlayerSound::QueueSoundCompletion(CSoundChannel* channel) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_completions.push_back(channel);
}

void PlayerSound::NoteSoundEvent() {
    const int32_t now = m_player->GetTime();
    std::lock_guard<std::mutex> hold(m_lock);
    if (!m_hasSoundEvent || now > m_lastSoundEvent) m_lastSoundEvent = now;
    m_hasSoundEvent = true;
}

void PlayerSound::WakeCoreLoop() { m_player->WakeCoreLoop(); }

SoundXform PlayerSound::GlobalSoundXform() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_global;
}

void PlayerSound::SetGlobalSoundXform(const SoundXform& xform) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_global = xform;
}

int PlayerSound::SoundUsers() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_soundUsers;
}

int32_t PlayerSound::LastSoundEventTime() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_lastSoundEvent;
}

void PlayerSound::SetCompletionHandler(CompletionHandler handler, void* context) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_handler = handler;
    m_handlerContext = context;
}

void PlayerSound::GetCompletionHandler(CompletionHandler* handler, void** context) const {
    std::lock_guard<std::mutex> hold(m_lock);
    *handler = m_handler;
    *context = m_handlerContext;
}

CoreSoundMix* PlayerSound::SoundMix() {
    CoreGlobals* globals = GlobalsOf(m_player);
    return globals != nullptr ? globals->GetSoundMix() : nullptr;
}

int PlayerSound::DeliverSoundCompletions() {
    // Nothing to purge, and no mixer to make, until something made it.
    if (CoreSoundMix* mix = ExistingMix(m_player)) {
        mix->ServiceChannels(this);
        mix->Purge();
    }
    std::vector<CSoundChannel*> due;
    CompletionHandler handler;
    void* context;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        due.swap(m_completions);
        handler = m_handler;
        context = m_handlerContext;
    }
    for (CSoundChannel* c : due) {
        if (handler != nullptr) handler(context, c);
        c->SetScriptChannel(nullptr);
        c->Release();
    }
    return static_cast<int>(due.size());
}

PlayerSound* CorePlayer::GetPlayerSound() {
    if (m_sound == nullptr) {
        m_sound = new PlayerSound(this);
        m_releaseSound = [](CorePlayer* player) {
            delete player->m_sound;
            player->m_sound = nullptr;
        };
    }
    return m_sound;
}
