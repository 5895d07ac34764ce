#include "core/sdoactions/NativeExternalInterface.h"

#include <optional>
#include <string>

#include "core/ExternalInterfaceObject/ExternalInterfaceCodec.h"
#include "core/Security/SecurityContext.h"
#include "core/sdoactions/ActionInterpreter.h"
#include "core/sdoactions/ActionPlayer.h"
#include "core/splay/ScriptThread.h"

namespace {

enum ExternalInterfaceMethod : int32_t {
    kInitJS = 0,
    kObjectID = 1,
    kAddCallback = 2,
    kEvalJS = 3,
    kCallOut = 4,
    kEscapeXML = 5,
    kUnescapeXML = 6,
    kJsQuoteString = 7,
    kUseSetReturnValueHack = 8,
    kAvailable = 100,
};
// Empty texts of the string natives are null to movies of version 8 and below.
constexpr int32_t kFirstEmptyStringVersion = 9;

// Whether the code of that context may script out to the host: the program embeds its movie in
// no page, so no page's allowScriptAccess grants it; only content the user trusts locally may.
bool OutboundScriptingPermitted(const SecurityContext* context) {
    return context != nullptr && context->GetSandboxType() == SecurityContext::kLocalTrusted;
}

ScriptAtom Argument(const NativeCallInfo* call, int32_t i) {
    return i < call->argc ? call->args[i] : ScriptAtom::Undefined();
}

ScriptAtom TextOrNull(ActionInterpreter* in, const std::optional<std::string>& text) {
    return text.has_value() ? in->NewString(*text) : ScriptAtom::Null();
}

ScriptAtom StringResult(ActionInterpreter* in, const std::string& text) {
    if (text.empty() && in->Version() < kFirstEmptyStringVersion) return ScriptAtom::Null();
    return in->NewString(text);
}

void InitJS(ActionPlayer* player, ActionInterpreter* in) {
    ExternalInterfaceState& state = player->GetExternalInterfaceState();
    if (state.scriptInjected) return;
    // Content that may not script out gets no support script, and is not asked again.
    if (OutboundScriptingPermitted(in->RunningContext()))
        player->EvaluateJavaScript(ExternalInterfaceCodec::SupportScript());
    state.scriptInjected = true;
}

bool AddCallback(ActionPlayer* player, ActionInterpreter* in, const NativeCallInfo* call) {
    SecurityContext* context = in->RunningContext();
    if (!OutboundScriptingPermitted(context) || call->argc < 2 || !call->args[1].IsObject()) return false;
    const std::string name = in->ToString(call->args[0]);
    if (name.empty()) return false;
    ExternalCallbackTable::Callback callback;
    callback.name = name;
    callback.context = context;
    ScriptThread* caller = in->CallingTimeline();
    callback.movie = caller != nullptr ? caller->GetScriptPlayer() : nullptr;
    // No host calls in: the record names the function and who registered it, and holds no
    // script value a collection would have to keep.
    const int32_t status =
        player->GetExternalInterfaceState().callbacks.Add(std::move(callback), [](const void* from, const void* to) {
            return SecurityContext::CanAccess(static_cast<const SecurityContext*>(from),
                                              static_cast<const SecurityContext*>(to));
        });
    if (status != ExternalCallbackTable::kOk) return false;
    player->RegisterCallback(name);
    return true;
}

}  // namespace

void ExternalInterfaceDispatchProc(ActionInterpreter* in, NativeCallInfo* call) {
    auto* player = dynamic_cast<ActionPlayer*>(in->Player());
    if (player == nullptr) return;
    const int64_t method = call->methodId;
    // The text natives take an object's string value.
    if (method >= kAddCallback && method <= kJsQuoteString && call->argc > 0 && call->args[0].IsObject())
        call->args[0] = in->NewString(in->ToString(call->args[0]));
    const auto text = [&]() { return call->argc > 0 ? in->ToString(call->args[0]) : std::string(); };
    switch (method) {
    case kInitJS: InitJS(player, in); break;
    case kObjectID: call->result = ScriptAtom::Null(); break;
    case kAddCallback: call->result = ScriptAtom::FromBoolean(AddCallback(player, in, call)); break;
    case kEvalJS:
    case kCallOut: {
        const ScriptAtom arg = Argument(call, 0);
        const std::string request = arg.IsUndefined() || arg.IsNull() ? std::string() : text();
        std::optional<std::string> reply;
        if (!request.empty() && OutboundScriptingPermitted(in->RunningContext()))
            reply = method == kEvalJS ? player->EvaluateJavaScript(request) : player->CallOut(request);
        call->result = TextOrNull(in, reply);
        break;
    }
    case kEscapeXML: call->result = StringResult(in, ExternalInterfaceCodec::EscapeXml(text())); break;
    case kUnescapeXML: call->result = StringResult(in, ExternalInterfaceCodec::UnescapeXml(text())); break;
    case kJsQuoteString: call->result = StringResult(in, ExternalInterfaceCodec::JsQuoteString(text())); break;
    case kUseSetReturnValueHack: call->result = ScriptAtom::FromBoolean(player->UsesSetReturnValue()); break;
    case kAvailable: call->result = ScriptAtom::FromBoolean(player->IsExternalInterfaceAvailable()); break;
    default: break;
    }
}
