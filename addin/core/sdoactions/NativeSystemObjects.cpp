#include "core/sdoactions/NativeSystemObjects.h"

#include "core/CorePlayer/CorePlayer.h"
#include "core/OSInfo.h"
#include "core/PlayerHost/CoreGlobals.h"
#include "core/PlayerHost/View.h"
#include "core/Security/SecurityContext.h"
#include "core/Security/SecurityContextTable.h"
#include "core/Settings/SettingsHost.h"
#include "core/URLRequest.h"
#include "core/ZorvelString.h"
#include "core/privacyui/PrivacyManager.h"
#include "core/sdoactions/ActionInterpreter.h"
#include "core/sdoactions/ActionPlayer.h"
#include "core/sdoactions/NativeCallerGuard.h"
#include "core/sdoactions/NativeSharedObject.h"
#include "core/sdoactions/NativeStringObject.h"
#include "core/sobject/DisplayList.h"
#include "core/splay/ScriptThread.h"
#include "platform/PlayerTrace.h"

namespace {

enum ImeMethod : int32_t {
    kGetEnabled = 0,
    kSetEnabled,
    kGetConversionMode,
    kSetConversionMode,
    kSetCompositionString,
    kDoConversion,
};
constexpr int32_t kIsActive = 0;
// The assertion a call without a view (or a view without its platform part) leaves.
constexpr char kAccessibilitySource[] = "core/sdoactions/callbacks.cpp";
constexpr int kAccessibilityNoViewLine = 9265;

enum SystemSettingsMethod : int32_t {
    kShowSettings = 0,
    kGetExactSettings = 1,
    kSetExactSettings = 2,
    kGlobalsFlag = 5,
    kOpenHelp = 99,
};
// The panels of the settings dialog: 0 to 12; other numbers open its first panel (-1).
constexpr int32_t kFirstPanel = -1;
constexpr int32_t kPanelCount = 13;
// Panel numbers that are overlays, not panels: nothing to show.
constexpr int32_t kFirstOverlayPanel = 6;
constexpr int32_t kLastOverlayPanel = 8;
// Asks again for the camera and microphone once they were refused.
constexpr int32_t kAskMediaAgain = -2;
constexpr const char kHelpPath[] = "/bin/zorvelhelp.cgi";
constexpr int32_t kEscapeVersion = 6;

// The language the panels speak: the user's, when they have it.
const char* PanelLanguage() {
    const char* language = GetPreferredLanguage();
    return language != nullptr && IsSupportedLanguage(language) ? language : "en";
}

ScriptAtom ShowSettings(ActionPlayer* player, ActionInterpreter* in, const NativeCallInfo* call) {
    int32_t panel = kFirstPanel;
    if (call->argc > 0) {
        panel = in->ToInt32(call->args[0].IsObject() ? in->NewNumber(in->ToNumber(call->args[0])) : call->args[0]);
        if (panel >= kFirstOverlayPanel && panel <= kLastOverlayPanel) return ScriptAtom::FromBoolean(false);
        if (panel == kAskMediaAgain) {
            PrivacyManager* privacy = LegacySharedObjectHost::For(player)->privacy();
            if (privacy->mediaState() != PrivacyManager::kDenied) return ScriptAtom::FromBoolean(false);
            privacy->SetMediaState(PrivacyManager::kUndecided);
            const PrivacyRequester root = LegacyRootRequester(player);
            privacy->CheckMediaAccess(&root, true, false);
            return ScriptAtom::FromBoolean(privacy->mediaState() == PrivacyManager::kAsking);
        }
        if (panel < 0 || panel >= kPanelCount) panel = kFirstPanel;
    }
    player->ShowSettingsPane(panel, PanelLanguage());
    return ScriptAtom::Undefined();
}

void SetGlobalsFlag(CorePlayer* player, ActionInterpreter* in, const NativeCallInfo* call) {
    CoreGlobals* globals = player->globals() != nullptr ? player->globals() : CoreGlobals::Instance();
    if (globals == nullptr || call->argc < 1) return;
    const std::string flag = in->ToString(call->args[0]);
    if (flag == "skippedRightMouseDown")
        globals->skippedRightMouseDown = true;
    else if (flag == "setAppShareFocused" && call->argc > 1)
        globals->appShareFocused = in->ToBoolean(call->args[1]);
}

// The help page of a panel in the language, opened from the player's own context.
void OpenHelp(CorePlayer* player, ActionInterpreter* in, const NativeCallInfo* call) {
    if (call->argc < 2) return;
    const CoreGlobals* globals = player->globals() != nullptr ? player->globals() : CoreGlobals::Instance();
    ZorvelString url(
        (globals != nullptr ? globals->settings().settingsBaseUrl : SettingsBaseUrl(kDefaultSettingsHost)).c_str());
    url.Append(kHelpPath);
    // The texts are a movie's: escaped so that they stay the query's two values.
    url.Append("?panel=");
    url.AppendEscaped(in->ToString(call->args[0]).c_str(), kEscapeVersion, false, false);
    url.Append("&lang=");
    url.AppendEscaped(in->ToString(call->args[1]).c_str(), kEscapeVersion, false, false);
    auto* request = new URLRequest;
    request->url = url.c_str();
    request->hasTarget = true;
    request->target = "_blank";
    request->requestorContext = player->SecurityContexts().GetBuiltInContext();
    player->QueueURLRequest(request);
}

}  // namespace

void AccessibilityDispatchProc(ActionInterpreter* in, NativeCallInfo* call) {
    CorePlayer* player = in->Player();
    if (player == nullptr) return;
    const NativeCallerGuard caller(in);
    if (caller.Died()) return;
    ScriptThread* timeline = in->CallingTimeline();
    DisplayList* list = timeline != nullptr ? timeline->GetDisplayList() : nullptr;
    if (list == nullptr) list = player->GetDisplayList();
    View* view = list != nullptr ? list->GetView() : nullptr;
    if (view == nullptr) view = player->GetView();
    if (view == nullptr || view->GetClient() == nullptr) {
        ReportAssertFailure(kAccessibilitySource, kAccessibilityNoViewLine);
        return;
    }
    // sendEvent and updateProperties have nothing to tell.
    if (call->methodId == kIsActive) call->result = ScriptAtom::FromBoolean(false);
}

void ImeDispatchProc(ActionInterpreter* in, NativeCallInfo* call) {
    // The input method is the player's view's; without a view every request is refused.
    CorePlayer* player = in->Player();
    View* ime = player != nullptr ? player->GetView() : nullptr;
    const bool hasArg = call->argc > 0;
    bool answer = false;
    switch (call->methodId) {
    case kGetConversionMode:
        call->result = in->NewString(ime != nullptr ? ime->GetIMEConversionMode() : "UNKNOWN");
        return;
    case kGetEnabled: answer = ime != nullptr && ime->IsIMEEnabled(); break;
    case kSetEnabled:
        if (ime != nullptr && hasArg && call->args[0].IsBoolean()) {
            answer = call->args[0].GetBoolean();
            ime->EnableIME(answer);
        }
        break;
    case kSetConversionMode:
        answer = ime != nullptr && hasArg && call->args[0].IsString() &&
                 ime->SetIMEConversionMode(in->ToString(call->args[0]));
        break;
    case kSetCompositionString:
        answer = ime != nullptr && hasArg && call->args[0].IsString() && player->compositionInputAllowed &&
                 ime->SetCompositionString(ToUtf16(in->ToString(call->args[0])));
        break;
    case kDoConversion: answer = ime != nullptr && ime->DoConversion(); break;
    default: return;
    }
    call->result = ScriptAtom::FromBoolean(answer);
}

void SystemSettingsDispatchProc(ActionInterpreter* in, NativeCallInfo* call) {
    auto* player = dynamic_cast<ActionPlayer*>(in->Player());
    if (player == nullptr) return;
    switch (call->methodId) {
    case kShowSettings: call->result = ShowSettings(player, in, call); break;
    case kGetExactSettings:
    case kSetExactSettings: {
        SecurityContext* root = player->GetRootSecurityContext();
        if (root == nullptr) return;
        if (call->methodId == kGetExactSettings)
            call->result = ScriptAtom::FromBoolean(root->GetExactSettings());
        else if (call->argc > 0)
            // A value the settings were already looked up with stays as it is.
            root->SetExactSettings(in->ToBoolean(call->args[0]));
        break;
    }
    case kGlobalsFlag: SetGlobalsFlag(player, in, call); break;
    case kOpenHelp: OpenHelp(player, in, call); break;
    default: break;
    }
}
