#include "platformplayer/window/PlayerWindowInput.h"

#include "core/CorePlayer/CorePlayer.h"
#include "core/PlayerHost/View.h"
#include "core/sdisplay/EditTextPointer.h"

void InstallPlayerWindowInput() {
    View::s_input.pointer = [](CorePlayer* player, int32_t kind, int32_t x, int32_t y, int32_t clickCount) {
        return player->HandlePointerEvent(kind, x, y, clickCount);
    };
    View::s_input.wheel = [](CorePlayer* player, int32_t delta, int32_t x, int32_t y) {
        return player->HandleMouseWheel(delta, x, y);
    };
    View::s_input.cursor = [](CorePlayer* player) { player->UpdateCursor(); };
    View::s_input.releaseTargets = [](CorePlayer* player, int32_t x, int32_t y, ViewReleaseTargets* out) {
        EditTextPointer::Instance()->ReleaseTargets(player, x, y, out);
    };
    View::s_input.fieldKeyboardArea = EditTextPointer::FieldKeyboardArea;
    View::s_input.objectKeyboardArea = EditTextPointer::ObjectKeyboardArea;
    View::s_keys.key = [](CorePlayer* player, PlatformKeyEvent& key, bool down, bool* prevented) {
        return player->DeliverKeyEvent(key, down, prevented);
    };
    View::s_keys.pressActions = [](CorePlayer* player, PlatformKeyEvent& key) {
        return player->RunKeyPressActions(key);
    };
    View::s_keys.clipboardCommand = [](CorePlayer* player, PlatformKeyEvent& key) {
        return player->RaiseClipboardCommand(key);
    };
    View::s_keys.focusNavigation = [](CorePlayer* player, PlatformKeyEvent& key, int32_t* out) {
        return player->NavigateFocusWithKey(key, out);
    };
    View::s_keys.text = [](CorePlayer* player, PlatformKeyEvent& key) { return player->TypeKey(key); };
    View::s_text.focusedEditText = [](CorePlayer* player) { return player->FocusedEditTextTarget(); };
    View::s_text.textInputClient = [](CorePlayer* player) -> ViewTextTarget* {
        return player->scriptTextInputClient ? player->scriptTextInputClient() : nullptr;
    };
}
