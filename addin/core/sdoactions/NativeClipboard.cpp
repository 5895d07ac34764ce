#include "core/sdoactions/NativeClipboard.h"

#include <string>

#include "core/CorePlayer/CorePlayer.h"
#include "core/edittext/RichEdit.h"
#include "core/sdoactions/ActionInterpreter.h"
#include "core/sdoactions/NativeStringObject.h"
#include "platform/osx/MacPasteboard.h"

namespace {

constexpr int64_t kSetClipboard = 0;
// The clipboard's text is read as UTF-8 (the field converts it), whatever the content's version.
constexpr int32_t kUtf8Version = 6;

std::u16string ReadFieldClipboard(int /*version*/) {
    PasteboardTextHolder holder;
    const char* text = GetPasteboardText(&holder, kUtf8Version);
    return text != nullptr ? ToUtf16(text) : std::u16string();
}

void WriteFieldClipboard(const std::u16string& text, int version) {
    SetClipboardText(FromUtf16(text).c_str(), version);
}

}  // namespace

void ClipboardDispatchProc(ActionInterpreter* in, NativeCallInfo* call) {
    if (call->methodId != kSetClipboard || call->argc != 1) return;
    // Converted first: a toString may run script (and may end the user's event).
    const std::string text = in->ToString(call->args[0]);
    CorePlayer* player = in->Player();
    if (player == nullptr || !player->IsUserActionAllowed()) return;
    SetClipboardText(text.c_str(), in->Version());
}

void InstallFieldClipboard() { RichEdit::s_clipboard = {&ReadFieldClipboard, &WriteFieldClipboard}; }
