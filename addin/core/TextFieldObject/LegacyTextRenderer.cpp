#include "core/TextFieldObject/LegacyTextRenderer.h"

#include <string>

#include "core/CorePlayer.h"
#include "core/sdisplay/EditTextAdvancedGlyphs.h"
#include "core/sdoactions/ActionInterpreter.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SObject.h"

namespace {

constexpr int kCrt = 0, kLcd = 1;
// The platform's default display mode.
constexpr int kPlatformDisplayMode = kLcd;
constexpr int32_t kTableArguments = 4;

SaffronContext* ContextOf(ActionInterpreter* in) {
    CorePlayer* player = in->Player();
    DisplayList* display = player != nullptr ? player->GetDisplayList() : nullptr;
    const auto& caches = PlayerGlyphCaches(display);
    return caches != nullptr ? &caches->context : nullptr;
}

// Text is drawn again with the new settings.
void RedrawText(ActionInterpreter* in) {
    CorePlayer* player = in->Player();
    DisplayList* display = player != nullptr ? player->GetDisplayList() : nullptr;
    if (display != nullptr && display->Root() != nullptr) display->Root()->Modify(SObject::kChangedDrawing);
}

}  // namespace

void TextRendererDispatchProc(ActionInterpreter* in, NativeCallInfo* call) {
    switch (call->methodId) {
    case kTextRendererSetTable:
    case kTextRendererSetTableChecked:
        // The font name, style and colour type as strings and the table as an object; the player's
        // renderer reads no movie's own table, so only the text is drawn again.
        if (call->argc < kTableArguments || !call->args[0].IsString() || !call->args[1].IsString() ||
            !call->args[2].IsString() || !call->args[3].IsObject())
            return;
        RedrawText(in);
        return;
    case kTextRendererGetDisplayMode: {
        SaffronContext* context = ContextOf(in);
        if (context != nullptr) call->result = in->NewString(context->lcdMode() == kLcd ? "lcd" : "crt");
        return;
    }
    case kTextRendererSetDisplayMode: {
        if (call->argc != 1 || !call->args[0].IsString()) return;
        const std::string mode = in->ToString(call->args[0]);
        SaffronContext* context = ContextOf(in);
        if (context == nullptr) return;
        context->SetLcdMode(mode == "crt" ? kCrt : mode == "lcd" ? kLcd : kPlatformDisplayMode);
        RedrawText(in);
        return;
    }
    default: return;
    }
}
