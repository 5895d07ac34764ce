#pragma once
// The base of script VM objects whose work a legacy-engine peer does: the peer is made by
// constructing a legacy class, and the VM object's natives forward to the peer's native methods
// by their numbers, converting the values both ways (ZvmBridge). The legacy side reaches back
// through a bridge callback function installed on the peer and through netStatus events. Main
// thread only, with the player and the VM entered.

#include <cstdint>
#include <memory>
#include <string>

#include "core/sdoactions/ScriptAtom.h"
#include "zvmglue/events/EventDispatcherGlue.h"
#include "zvmglue/host/ZvmBridgePeer.h"

class ArrayObject;
class PlayerZvmCore;

class ZvmBridgeDispatcher : public EventDispatcherObject {
public:
    static constexpr int32_t kNoLegacyClass = -1;
    static constexpr int32_t kCallbackFailedError = 2095;
    // Longer argument arrays are an out-of-memory failure.
    static constexpr int64_t kMaxArguments = 536870911;

    ZvmBridgeDispatcher(VTable* vtable, ZvmObject* delegate);
    // The bridge callback function is dropped before the dispatcher base goes.
    ~ZvmBridgeDispatcher() override;

    // Makes the peer by constructing the legacy class `name` (of the running code's global
    // object, or of its member `containerName`) with the arguments converted; classId is the
    // legacy class whose native methods the calls name from then on.
    void CreatePeer(const char* name, int32_t classId, const Atom* args, int32_t argc,
                    const char* containerName = nullptr);
    // A VM value for the legacy side: a deep copy with the deep-conversion flag, else shallow.
    ScriptAtom ConvertArgument(Atom value);
    // Native method methodId of the class on the peer, the result converted back; undefined
    // without a peer.
    Atom Invoke(int32_t methodId, const Atom* args, int32_t argc);
    // The same with the method given as a VM number (a double is truncated toward zero).
    Atom InvokeByAtom(Atom methodId, const Atom* args, int32_t argc);
    // The same with the elements of a VM array as the arguments.
    Atom InvokeWithArgsArray(int32_t methodId, ArrayObject* array);
    // As Invoke, but the last argument is the given legacy value itself unless it is undefined.
    Atom InvokeWithPeerArgument(int32_t methodId, const Atom* args, int32_t argc, ScriptAtom last);
    void SetPeerVariable(const char* name, Atom value);
    // A bridge callback function under `name` on the peer: its calls reach CallClient.
    void InstallPeerCallback(const char* name);
    // Calls the method `name` of client (this object when null) with the legacy arguments
    // converted, client first; its value converted into *result (when given). False when client
    // has no such method, or when it threw: then "asyncError" 2095 goes out.
    bool InvokeCallback(const char* name, const ScriptAtom* args, int32_t argc, ZvmObject* client, ScriptAtom* result);
    // A legacy class procedure called directly on the peer in the peer's context.
    ScriptAtom CallPeerInContext(LegacyNativeProc proc, int64_t methodId, ScriptAtom* args, int32_t argc);
    // "netStatus" with an info object: info converted when given (no event unless it is an
    // object), else one of code, level, the (names, values) pairs in order (names end with a
    // null), then description and details when given. The event routine's answer.
    bool DispatchNetStatus(const char* code, const char* level, const char* description, const char* details,
                           const ScriptAtom* info, const char* const* names, const Atom* values);

    // What the peer's bridge callback function calls: by default the method of that name on this
    // object (InvokeCallback).
    virtual void CallClient(const std::string& name, ScriptAtom* args, int32_t argc, ScriptAtom* result);

    int32_t legacyClassId() const { return m_legacyClassId; }
    bool HasPeer() const { return m_peer != nullptr && m_peer->peer() != nullptr; }
    void SetDeepConversion(bool on) { m_deepConversion = on; }
    // The player's legacy engine, or null when it runs none.
    ActionInterpreter* LegacyEngine();

private:
    PlayerZvmCore* Host() const;
    ZvmBridgePeer* Peer();
    static void BridgeCallback(void* dispatcher, const std::string& name, ScriptAtom* args, int32_t argc,
                               ScriptAtom* result);

    int32_t m_legacyClassId = kNoLegacyClass;
    bool m_deepConversion = false;
    std::unique_ptr<ZvmBridgePeer> m_peer;
};
