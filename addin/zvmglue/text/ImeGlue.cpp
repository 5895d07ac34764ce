// IME's natives: the input method of the main player's view. A worker's player changes nothing
// and reads it as off; the composition notices reach the view from any player.
#include "core/CorePlayer/CorePlayer.h"
#include "core/PlayerHost/View.h"
#include "vm/core/String.h"
#include "vm/core/StringUtf8Buffer.h"
#include "vm/core/Toplevel.h"
#include "vm/core/ZvmCore.h"
#include "zvmglue/host/PlayerToplevel.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglueNatives.h"

#include <string>

namespace zvmglue {

namespace {

constexpr int32_t kImeRefused = 2063;
// What the view's abandon operation is told: the composition was given up by script.
constexpr int32_t kAbandonedByScript = 1;

bool isMainPlayer(ZvmCore* core) { return PlayerCoreOf(core)->settings().mainPlayer; }

View* viewOf(ZvmCore* core) {
    CorePlayer* player = PlayerCoreOf(core)->player();
    return player != nullptr ? player->GetView() : nullptr;
}

// The main player's view, or null elsewhere.
View* mainView(ZvmCore* core) { return isMainPlayer(core) ? viewOf(core) : nullptr; }

[[noreturn]] void refuse(ZvmCore* core) {
    PlayerCoreOf(core)->toplevel()->throwErrorOfClass(Toplevel::kErrorClassIndex, kImeRefused);
}

void checkNull(ZvmCore* core, String* value, const char* name) {
    PlayerCoreOf(core)->toplevel()->CheckNullArgument(value != nullptr ? value->toAtom() : kNullAtom, name);
}

std::u16string unitsOf(const String* s) {
    std::u16string units;
    units.reserve(static_cast<size_t>(s->length()));
    for (int32_t i = 0; i < s->length(); ++i) units.push_back(s->charAt(i));
    return units;
}

// The text's buffers are gone before any error is thrown.
std::string utf8Of(String* s) {
    const StringUtf8Buffer utf8(s);
    return std::string(utf8.c_str(), static_cast<size_t>(utf8.length()));
}

}  // namespace

bool IME_checkSupported(ZvmCore* core, ScriptObject*) { return isMainPlayer(core); }

bool IME_getEnabled(ZvmCore* core, ScriptObject*) {
    View* view = mainView(core);
    return view != nullptr && view->IsIMEEnabled();
}

void IME_setEnabled(ZvmCore* core, ScriptObject*, bool enabled) {
    if (View* view = mainView(core)) view->EnableIME(enabled);
}

String* IME_getConversionMode(ZvmCore* core, ScriptObject*) {
    View* view = mainView(core);
    if (view == nullptr) return nullptr;
    const std::string mode = view->GetIMEConversionMode();
    return core->newStringUTF8(mode.data(), static_cast<int32_t>(mode.size()));
}

void IME_setConversionMode(ZvmCore* core, ScriptObject*, String* mode) {
    if (!isMainPlayer(core)) return;
    checkNull(core, mode, "mode");
    View* view = viewOf(core);
    if (view == nullptr || !view->SetIMEConversionMode(utf8Of(mode))) refuse(core);
}

void IME_setCompositionString(ZvmCore* core, ScriptObject*, String* composition) {
    if (!isMainPlayer(core)) return;
    checkNull(core, composition, "composition");
    View* view = viewOf(core);
    if (view == nullptr || !view->SetCompositionString(unitsOf(composition))) refuse(core);
}

void IME_doConversion(ZvmCore* core, ScriptObject*) {
    if (!isMainPlayer(core)) return;
    View* view = viewOf(core);
    if (view == nullptr || !view->DoConversion()) refuse(core);
}

void IME_compositionSelectionChanged(ZvmCore* core, ScriptObject*, int32_t start, int32_t end) {
    if (View* view = viewOf(core)) view->CompositionSelectionChanged(start, end);
}

void IME_compositionAbandoned(ZvmCore* core, ScriptObject*) {
    if (View* view = viewOf(core)) view->CompositionAbandoned(kAbandonedByScript);
}

}  // namespace zvmglue
