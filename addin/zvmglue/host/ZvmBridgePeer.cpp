#include "zvmglue/host/ZvmBridgePeer.h"

#include <utility>

#include "core/sdoactions/ActionInterpreter.h"
#include "core/sdoactions/ActionPlayer.h"
#include "core/sdoactions/LegacyNatives.h"
#include "core/sdoactions/ScriptObject.h"
#include "core/sdoactions/ScriptObjectHolds.h"
#include "platform/PlayerTrace.h"

struct ZvmBridgeLink {
    void* dispatcher = nullptr;
    ZvmBridgePeer::CallbackProc proc = nullptr;
};

namespace {

// The record of a bridge callback function: what it forwards to and under which name.
class BridgeCallbackData final : public ScriptNativeData {
public:
    BridgeCallbackData(std::shared_ptr<ZvmBridgeLink> link, std::string name)
        : m_link(std::move(link)), m_name(std::move(name)) {}
    const ZvmBridgeLink& link() const { return *m_link; }
    const std::string& name() const { return m_name; }

private:
    std::shared_ptr<ZvmBridgeLink> m_link;
    std::string m_name;
};

void BridgeCallbackProc(ActionInterpreter*, NativeCallInfo* call) {
    const auto* data =
        call->function != nullptr ? dynamic_cast<const BridgeCallbackData*>(call->function->NativeData()) : nullptr;
    if (data == nullptr || data->link().dispatcher == nullptr || data->link().proc == nullptr) return;
    data->link().proc(data->link().dispatcher, data->name(), call->args, call->argc, &call->result);
}

// Arguments go on the value stack last first, so that the first is on top.
void PushArguments(ActionInterpreter* in, const std::vector<ScriptAtom>& args) {
    for (auto it = args.rbegin(); it != args.rend(); ++it) in->PushStack(*it);
}

}  // namespace

ZvmBridgePeer::ContextScope::ContextScope(ActionInterpreter* in, SecurityContext* context)
    : m_in(in), m_savedRunning(in->RunningContext()), m_savedLevel(in->LevelContext()) {
    if (context == nullptr) return;
    in->SetSecurityContext(context, m_savedLevel);
    if (in->Player() != nullptr) m_player.emplace(in->Player(), context);
}

ZvmBridgePeer::ContextScope::~ContextScope() {
    m_player.reset();
    if (m_in->RunningContext() != m_savedRunning) m_in->SetSecurityContext(m_savedRunning, m_savedLevel);
}

ZvmBridgePeer::ZvmBridgePeer(CorePlayer* player)
    : m_player(player), m_peer(std::make_unique<ScriptObjectHold>()), m_callback(std::make_unique<ScriptObjectHold>()) {
    if (auto* legacy = dynamic_cast<ActionPlayer*>(player)) m_in = &legacy->Interpreter();
}

ZvmBridgePeer::~ZvmBridgePeer() { Detach(); }

ScriptObject* ZvmBridgePeer::peer() const { return m_peer->get(); }

SecurityContext* ZvmBridgePeer::PeerContext() const { return peer() != nullptr ? peer()->m_context : nullptr; }

void ZvmBridgePeer::Construct(SecurityContext* context, const std::string& name, const std::vector<ScriptAtom>& args,
                              const char* container) {
    m_peer->Reset(nullptr, nullptr);
    if (m_in == nullptr) return;
    ContextScope scope(m_in, context);
    ScriptObject* holder = m_in->GetGlobalObject(true);
    if (holder == nullptr) return;
    if (container != nullptr) {
        const ScriptAtom inner = m_in->GetMember(ScriptAtom::FromObjectPtr(holder), container);
        if (inner.IsObject()) holder = inner.GetObject();
    }
    PushArguments(m_in, args);
    m_in->CallOnStack(ScriptAtom::FromObjectPtr(holder), nullptr, name, static_cast<int32_t>(args.size()), true,
                      ScriptAtom::Undefined());
    const ScriptAtom made = m_in->PopStack();
    if (made.IsObject()) m_peer->Reset(made.GetObject(), m_in->NativeHolds());
}

ScriptAtom ZvmBridgePeer::Invoke(uint32_t classId, int32_t methodId, const std::vector<ScriptAtom>& args) {
    if (m_in == nullptr || peer() == nullptr) return ScriptAtom::Undefined();
    if (PeerContext() == nullptr) PlayerTrace("SecurityContext is NULL\n");
    ContextScope scope(m_in, PeerContext());
    const ScriptAtom function = CreateNativeFunction(m_in, classId, methodId, false);
    PushArguments(m_in, args);
    m_in->CallOnStack(ScriptAtom::FromObjectPtr(peer()), nullptr, std::string(), static_cast<int32_t>(args.size()),
                      false, function);
    return m_in->PopStack();
}

void ZvmBridgePeer::SetVariable(SecurityContext* context, const std::string& name, ScriptAtom value) {
    if (m_in == nullptr || peer() == nullptr) return;
    ContextScope scope(m_in, context);
    const ScriptString* key = m_in->Intern(name);
    if (ScriptVariable* v = peer()->FindOwn(key, true)) {
        peer()->AssignSlot(v, value);
        v->SetFlags(0);
        v->getter = v->setter = nullptr;
        return;
    }
    peer()->Add(key, value, 0);
}

void ZvmBridgePeer::InstallCallback(SecurityContext* context, const std::string& name, void* dispatcher,
                                    CallbackProc proc) {
    if (m_in == nullptr || peer() == nullptr) return;
    ContextScope scope(m_in, context);
    if (m_link == nullptr) m_link = std::make_shared<ZvmBridgeLink>();
    m_link->dispatcher = dispatcher;
    m_link->proc = proc;
    ScriptObject* function = m_in->NewFunction(&BridgeCallbackProc, 0);
    function->SetNativeData(new BridgeCallbackData(m_link, name));
    function->m_context = context;
    m_callback->Reset(function, m_in->NativeHolds());
    SetVariable(context, name, ScriptAtom::FromObjectPtr(function));
}

ScriptAtom ZvmBridgePeer::CallInContext(LegacyNativeProc proc, int64_t methodId, ScriptAtom* args, int32_t argc,
                                        void* dispatcher) {
    if (m_in == nullptr || peer() == nullptr || proc == nullptr) return ScriptAtom::Undefined();
    ContextScope scope(m_in, PeerContext());
    NativeCallInfo call;
    call.player = m_in;
    call.argc = argc;
    call.args = args;
    call.construct = false;
    call.thisAtom = ScriptAtom::FromObjectPtr(peer());
    call.methodId = methodId;
    call.bridge = dispatcher;
    proc(m_in, &call);
    return call.result;
}

void ZvmBridgePeer::Detach() {
    if (m_link != nullptr) {
        m_link->dispatcher = nullptr;
        m_link->proc = nullptr;
    }
    m_callback->Reset(nullptr, nullptr);
}
