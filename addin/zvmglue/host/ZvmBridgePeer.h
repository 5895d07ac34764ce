#pragma once
// The legacy half of a script VM object backed by a legacy-engine peer (ZvmBridgeDispatcher): the
// peer and the bridge callback function it keeps, and the calls it makes in the legacy engine,
// kept apart from the script VM's headers (the two engines' headers cannot meet in one file).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/CorePlayer/EnterSecurityContext.h"
#include "core/sdoactions/ScriptAtom.h"

class ActionInterpreter;
class CorePlayer;
class ScriptObject;
class ScriptObjectHold;
class SecurityContext;
struct NativeCallInfo;

using LegacyNativeProc = void (*)(ActionInterpreter* in, NativeCallInfo* call);

class ZvmBridgePeer {
public:
    // What the bridge callback function calls: the dispatcher it was made for, the name it was
    // installed under and the legacy call's arguments; it may set *result.
    using CallbackProc = void (*)(void* dispatcher, const std::string& name, ScriptAtom* args, int32_t argc,
                                  ScriptAtom* result);

    // Runs the legacy engine's code of the scope in a context: the interpreter's running context
    // and the player's current one, both put back at the end.
    class ContextScope {
    public:
        ContextScope(ActionInterpreter* in, SecurityContext* context);
        ~ContextScope();
        ContextScope(const ContextScope&) = delete;
        ContextScope& operator=(const ContextScope&) = delete;

    private:
        ActionInterpreter* m_in;
        SecurityContext* m_savedRunning;
        SecurityContext* m_savedLevel;
        std::optional<EnterSecurityContext> m_player;
    };

    explicit ZvmBridgePeer(CorePlayer* player);
    ~ZvmBridgePeer();
    ZvmBridgePeer(const ZvmBridgePeer&) = delete;
    ZvmBridgePeer& operator=(const ZvmBridgePeer&) = delete;

    // The player's legacy engine, or null when the player runs none.
    ActionInterpreter* in() const { return m_in; }
    ScriptObject* peer() const;
    // The context the peer was made in (null: none).
    SecurityContext* PeerContext() const;

    // Calls `name` of the context's global object (or of its member `container`, when it has
    // one) as a constructor with args (first first); an object made becomes the peer, anything
    // else clears it.
    void Construct(SecurityContext* context, const std::string& name, const std::vector<ScriptAtom>& args,
                   const char* container);
    // Native method `methodId` of class `classId` on the peer, in the peer's context ("SecurityContext
    // is NULL" when it has none); undefined without a peer.
    ScriptAtom Invoke(uint32_t classId, int32_t methodId, const std::vector<ScriptAtom>& args);
    // The peer's own variable `name`, without attribute bits; nothing without a peer.
    void SetVariable(SecurityContext* context, const std::string& name, ScriptAtom value);
    // Puts a bridge callback function for (dispatcher, name) under `name` on the peer; its calls
    // reach proc until Detach. Nothing without a peer.
    void InstallCallback(SecurityContext* context, const std::string& name, void* dispatcher, CallbackProc proc);
    // A legacy class procedure called directly on the peer in its context, with the dispatcher
    // as the call's bridge; its result.
    ScriptAtom CallInContext(LegacyNativeProc proc, int64_t methodId, ScriptAtom* args, int32_t argc, void* dispatcher);
    // The dispatcher goes: the callback function calls nothing from now on, and it is let go.
    void Detach();

private:
    ActionInterpreter* m_in = nullptr;
    CorePlayer* m_player = nullptr;
    std::unique_ptr<ScriptObjectHold> m_peer;
    std::unique_ptr<ScriptObjectHold> m_callback;
    // Shared with the callback function's record: cleared when the dispatcher goes.
    std::shared_ptr<struct ZvmBridgeLink> m_link;
};
