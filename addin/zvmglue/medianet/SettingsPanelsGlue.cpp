// Security.showSettings and the player's settings panes: the panels are the shared-object
// binding's, made on the first request.
#include "core/CorePlayer/CorePlayer.h"
#include "core/OSInfo.h"
#include "core/privacyui/SettingsPanels.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "zvmglue/host/PlayerToplevel.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/host/ScriptHostHooks.h"
#include "zvmglue/medianet/SharedObjectGlue.h"
#include "zvmglueNatives.h"

namespace zvmglue {

namespace {

// The settings panels by name, compared exactly; "default" is the dialog's own first panel and
// "settingsManager" the online settings page.
const EnumEntry kSettingsPanels[] = {
    {"default", -1}, {"privacy", 0},         {"localStorage", 1}, {"microphone", 2},
    {"camera", 3},   {"settingsManager", 4}, {"display", 5},      {nullptr, 0},
};

}  // namespace

void Security_showSettings(ZvmCore* core, ScriptObject*, String* panel) {
    PlayerZvmCore* host = PlayerCoreOf(core);
    host->toplevel()->CheckNullArgument(panel != nullptr ? panel->toAtom() : kNullAtom, "panel");
    const EnumEntry* entry = kSettingsPanels;
    while (entry->text != nullptr && !panel->equalsLatin1(entry->text)) ++entry;
    if (entry->text == nullptr) return;
    // The panels are the binding's, made here on first use; the player shows them, or its
    // platform's own pane.
    if (SharedObjectBinding::For(host) == nullptr || host->player() == nullptr) return;
    const char* language = GetPreferredLanguage();
    host->player()->ShowSettingsPane(entry->value,
                                     language != nullptr && IsSupportedLanguage(language) ? language : "en");
}

}  // namespace zvmglue

void InstallSettingsPanelHook() {
    CorePlayer::s_hooks.showSettingsPanel = [](CorePlayer* player, int32_t panel, const char* language) {
        SharedObjectBinding* binding = SharedObjectBinding::ExistingForPlayer(player);
        SettingsPanels* panels = binding != nullptr ? binding->panels() : nullptr;
        if (panels != nullptr) panels->ShowSettings(panel, language != nullptr ? language : "en");
    };
}
