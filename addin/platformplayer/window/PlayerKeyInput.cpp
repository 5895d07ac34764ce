#include "platformplayer/window/PlayerKeyInput.h"

#include "core/CorePlayer/CorePlayer.h"
#include "core/PlayerHost/View.h"

namespace {

// The first movie version that hears every key's code.
constexpr int32_t kKeyCodesFromVersion = 10;

// The digit and punctuation keys (virtual-key codes 0-9, 186-192, 219-222).
bool IsDigitOrPunctuationKey(int32_t keyCode) {
    return (keyCode >= '0' && keyCode <= '9') || (keyCode >= 186 && keyCode <= 192) ||
           (keyCode >= 219 && keyCode <= 222);
}

}  // namespace

PlatformKeyEvent ToPlatformKey(const PlayerKeyEvent& event, int32_t dwzVersion) {
    const ZorvelKey& key = event.key;
    PlatformKeyEvent out(key.character, key.flags[kKeyFlagTranslated] != 0, key.flags[kKeyFlagShift] != 0,
                         key.flags[kKeyFlagControl] != 0, key.flags[kKeyFlagOption] != 0,
                         key.flags[kKeyFlagCommand] != 0, key.value == kKeyLocationNumPad, false, true, key.value);
    // A character key of an old movie is known by its character (the player derives the code);
    // special, modifier and keypad keys keep theirs.
    const bool characterKey =
        key.character != 0 && key.flags[kKeyFlagTranslated] == 0 && key.value != kKeyLocationNumPad;
    out.keyCode = dwzVersion < kKeyCodesFromVersion && characterKey && !IsDigitOrPunctuationKey(key.keyCode)
                      ? PlatformKeyEvent::kNoKeyCode
                      : key.keyCode;
    return out;
}

bool DeliverPlayerKeyDown(View* view, const PlayerKeyEvent& event, bool repeated) {
    CorePlayer* player = view != nullptr ? view->GetPlayer() : nullptr;
    if (player == nullptr) return false;
    // Holding a Control chord gives it once.
    if (repeated && event.key.flags[kKeyFlagControl] != 0) return false;
    PlatformKeyEvent key = ToPlatformKey(event, player->GetCurrentDwzVersion());
    CorePlayer::UserEventScope user(player);
    bool handled = view->OnKeyDown(key);
    const bool undo = key.code == 'z' && !key.flags[PlatformKeyEvent::kSpecialKeyFlag] && key.flags[kKeyFlagCommand];
    if (!undo) handled = view->OnKeyPress(key, false) || handled;
    if (key.flags[PlatformKeyEvent::kSpecialKeyFlag] && key.code == kSpecialEscape && view->IsFullScreen())
        view->SetFullScreen(false, false);
    return handled;
}

bool DeliverPlayerKeyUp(View* view, const PlayerKeyEvent& event) {
    CorePlayer* player = view != nullptr ? view->GetPlayer() : nullptr;
    if (player == nullptr) return true;
    PlatformKeyEvent key = ToPlatformKey(event, player->GetCurrentDwzVersion());
    CorePlayer::UserEventScope user(player);
    view->OnKeyUp(key);
    return true;
}
