#include "platformplayer/window/PlayerKeyInput.h"

#include "core/CorePlayer/CorePlayer.h"
#include "core/PlayerHost/View.h"

PlatformKeyEvent ToPlatformKey(const PlayerKeyEvent& event) {
    const ZorvelKey& key = event.key;
    PlatformKeyEvent out(key.character, key.flags[kKeyFlagTranslated] != 0, key.flags[kKeyFlagShift] != 0,
                         key.flags[kKeyFlagControl] != 0, key.flags[kKeyFlagOption] != 0,
                         key.flags[kKeyFlagCommand] != 0, key.value == kKeyLocationNumPad, false, true, key.value);
    out.keyCode = key.keyCode;
    return out;
}

bool DeliverPlayerKeyDown(View* view, const PlayerKeyEvent& event, bool repeated) {
    CorePlayer* player = view != nullptr ? view->GetPlayer() : nullptr;
    if (player == nullptr) return false;
    // Holding a Control chord gives it once.
    if (repeated && event.key.flags[kKeyFlagControl] != 0) return false;
    PlatformKeyEvent key = ToPlatformKey(event);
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
    PlatformKeyEvent key = ToPlatformKey(event);
    CorePlayer::UserEventScope user(player);
    view->OnKeyUp(key);
    return true;
}
