#include "core/splay/ButtonSounds.h"

#include "core/sndmix/CoreSoundMix.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SCharacter.h"
#include "core/sobject/SObject.h"
#include "core/splay/SParser.h"
#include "core/splay/ScriptPlayer.h"

std::shared_ptr<const ButtonSounds> ButtonSounds::Read(const uint8_t* data, int32_t length) {
    if (data == nullptr || length < 0) return nullptr;
    SParser parser;
    parser.Attach(data, 0, length);
    auto sounds = std::make_shared<ButtonSounds>();
    for (Entry& entry : sounds->changes) {
        entry.soundId = parser.GetWord();
        if (entry.soundId != 0) (void)ReadSoundInfo(&parser, &entry.start);
        if (parser.Failed()) return nullptr;
    }
    return sounds;
}

int32_t ButtonSounds::ChangeOf(int32_t from, int32_t to) {
    // A press with the pointer outside shows the over state but is still a press: leaving and
    // coming back change nothing heard.
    constexpr int32_t kUp = DisplayList::kButtonUp;
    constexpr int32_t kOver = DisplayList::kButtonOver;
    constexpr int32_t kDown = DisplayList::kButtonDown;
    if (from == kOver && to == kUp) return kRolledOut;
    if (from == kUp && to == kOver) return kRolledOver;
    if (from == kOver && to == kDown) return kPressed;
    if (from == kDown && to == kOver) return kReleased;
    return -1;
}

void ReadButtonSoundTag(ScriptPlayer* movie, SParser* parser) {
    const int32_t id = parser->GetWord();
    if (parser->Failed() || movie == nullptr) return;
    SCharacter* button = movie->FindCharacter(id);
    if (button == nullptr || button->type != SCharacter::kButton) return;
    const int32_t start = parser->Pos();
    button->buttonSounds = ButtonSounds::Read(parser->Data() + start, parser->TagEnd() - start);
}

void PlayButtonSound(SObject* button, int32_t from, int32_t to) {
    const int32_t change = ButtonSounds::ChangeOf(from, to);
    SCharacter* ch = button != nullptr ? button->m_character : nullptr;
    if (change < 0 || ch == nullptr || ch->type != SCharacter::kButton || ch->buttonSounds == nullptr ||
        ch->player == nullptr)
        return;
    const ButtonSounds::Entry& entry = ch->buttonSounds->changes[change];
    SCharacter* sound = entry.soundId != 0 ? ch->player->FindCharacter(entry.soundId) : nullptr;
    if (sound == nullptr || sound->type != SCharacter::kSound) return;
    if (entry.start.flags & kSoundInfoSyncStop) {
        // A stop silences the sound; it starts nothing.
        if (CoreSoundMix* mix = TimelineSoundMix(ch->player->GetCorePlayer())) mix->StopSound(&sound->sound);
        return;
    }
    EventSoundStart start = entry.start;
    CorePlayer* player = ch->player->GetCorePlayer();
    SoundXform shared;
    if (ScriptPlayer::s_hooks.sharedButtonSoundTransform != nullptr && player != nullptr &&
        ScriptPlayer::s_hooks.sharedButtonSoundTransform(player, &shared) && !shared.IsIdentity())
        start.transform = shared;
    (void)ch->player->StartEventSound(sound, start);
}
