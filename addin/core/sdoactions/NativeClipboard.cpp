#include "core/sdoactions/NativeClipboard.h"

#include <string>

#include "core/CorePlayer/CorePlayer.h"
#include "core/sdoactions/ActionInterpreter.h"
#include "platform/osx/MacPasteboard.h"

namespace {

constexpr int64_t kSetClipboard = 0;

}  // namespace

void ClipboardDispatchProc(ActionInterpreter* in, NativeCallInfo* call) {
    if (call->methodId != kSetClipboard || call->argc != 1) return;
    // Converted first: a toString may run script (and may end the user's event).
    const std::string text = in->ToString(call->args[0]);
    CorePlayer* player = in->Player();
    if (player == nullptr || !player->IsUserActionAllowed()) return;
    SetClipboardText(text.c_str(), in->Version());
}
