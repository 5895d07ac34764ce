#include "core/sdoactions/NativeXMLTokenizer.h"

#include <string>
#include <vector>

#include "core/CorePlayer/EnterSecurityContext.h"
#include "core/XMLParser.h"
#include "core/XMLScan.h"
#include "core/sdoactions/ActionInterpreter.h"
#include "core/sdoactions/NativeGlobalFunctions.h"
#include "platform/PlayerTrace.h"

namespace {

constexpr int32_t kTokenizerArgs = 3;

// The tokenizer keeps its attributes newest first; script sees them in document order.
ScriptObject* AttributesObject(ActionInterpreter* in, const XMLToken& token) {
    std::vector<const XMLAttr*> attrs;
    for (const XMLAttr* a = token.attributes; a != nullptr; a = a->next) attrs.push_back(a);
    ScriptObject* object = in->NewObject();
    in->Heap().MakeScriptOnly(object);
    for (auto it = attrs.rbegin(); it != attrs.rend(); ++it)
        in->SetMember(ScriptAtom::FromObjectPtr(object), in->Intern((*it)->name != nullptr ? (*it)->name : ""),
                      in->NewString((*it)->value != nullptr ? (*it)->value : ""));
    return object;
}

}  // namespace

void XMLTokenizerDispatchProc(ActionInterpreter* in, NativeCallInfo* call) {
    if (call->argc != kTokenizerArgs) return;
    // The text is read before anything else: its conversion may run script.
    const std::string text = in->ToString(call->args[0]);
    if (!call->args[1].IsObject()) return;
    const ScriptAtom tokens = call->args[1];
    const bool ignoreWhite = in->ToBoolean(call->args[2]);
    if (!call->thisAtom.IsObject()) {
        ZORVEL_ASSERT_FAILED();
        return;
    }
    // The tokens are made in the context of the object that asked for them.
    EnterSecurityContext enter(in->Player());
    if (SecurityContext* context = call->thisAtom.GetObject()->m_context) enter.Enter(context);

    XMLParser parser{};
    parser.SetInput(const_cast<char*>(text.c_str()), in->Version(), LegacyUsesCodepage(in), true, ignoreWhite);
    XMLToken token;
    XMLParser::ResetToken(&token);
    int status = XMLScan::kToken;
    for (int32_t i = 0;; ++i) {
        status = parser.GetNext(&token, kStandardXMLEntities);
        if (status != XMLScan::kToken) break;
        ScriptObject* entry = in->NewObject();
        in->Heap().MakeScriptOnly(entry);
        const ScriptAtom e = ScriptAtom::FromObjectPtr(entry);
        in->SetMember(e, "type", in->NewNumber(token.type));
        in->SetMember(e, "value", in->NewString(token.text != nullptr ? token.text : ""));
        in->SetMember(e, "empty", ScriptAtom::FromBoolean(token.empty != 0));
        in->SetMember(e, "attrs", ScriptAtom::FromObjectPtr(AttributesObject(in, token)));
        in->SetMember(tokens, in->Intern(std::to_string(i)), e);
        XMLParser::ClearToken(&token);
    }
    XMLParser::ClearToken(&token);
    parser.FreeInput();
    call->result = in->NewNumber(status == XMLScan::kEnd ? 0 : status);
}
