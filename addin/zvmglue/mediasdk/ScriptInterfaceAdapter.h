#pragma once
// The native side of script objects that implement an SDK interface: each adapter kind has its
// interface id and the names of the script methods it calls; call() is the one road from SDK code
// into such a method.
//
// A script error inside the method never unwinds through the SDK code that called the adapter
// (it may hold locks and references): the call catches it, answers 14 (GENERIC_ERROR) to the SDK
// and leaves the error with the innermost AdapterErrorScope, which throws it again (or reports
// it) once the SDK has returned.

#include <cstdint>

#include "mediasdk/sdk/KSDKObject.h"
#include "vm/core/Atom.h"
#include "vm/memory/GCRoot.h"
#include "zvmglue/host/PlayerZvmCore.h"

class Exception;
class PlayerZvmCore;
class ZvmObject;

namespace zvmglue::ksdk {

enum class AdapterKind : uint8_t {
    kContentFactory,
    kContentResolver,
    kOpportunityGenerator,
    kAdPolicySelector,
    kCustomAdHandler,
    kContentTracker,
    kItemLoaderListener,
};

struct AdapterInterface {
    int32_t interfaceId;
    const char* const* methods;  // in the interface's order
    int32_t methodCount;
};
const AdapterInterface& adapterInterface(AdapterKind kind);

// Where an adapter's caught script error waits while SDK code returns: armed by a native (or the
// idle step's flush) around its SDK call, on the script thread.
class AdapterErrorScope {
public:
    explicit AdapterErrorScope(PlayerZvmCore* host);
    ~AdapterErrorScope();
    AdapterErrorScope(const AdapterErrorScope&) = delete;
    AdapterErrorScope& operator=(const AdapterErrorScope&) = delete;

    // The first error caught while armed (later ones are reported as uncaught); taken once.
    Exception* take();
    // Keeps the error, or reports it when no scope is armed or one is kept already.
    static void keep(PlayerZvmCore* host, Exception* exception);

private:
    PlayerZvmCore* m_host;
    Exception* m_caught = nullptr;
    zvm::GCRoot m_root;
    AdapterErrorScope* m_outer;
};

// Runs an SDK call that may reach script adapters; what they caught is thrown once it returned
// (no C++ object of this frame is alive then).
template <class Call>
int32_t callWithAdapters(ZvmCore* core, Call&& sdkCall) {
    int32_t code = 0;
    Exception* caught = nullptr;
    {
        AdapterErrorScope scope(PlayerCoreOf(core));
        code = sdkCall();
        caught = scope.take();
    }
    if (caught != nullptr) core->throwException(caught);
    return code;
}

// The SDK face every adapter shares: its own count and user data, and the script object it
// keeps alive (rooted and counted) while the SDK holds it.
class ScriptInterfaceAdapter {
public:
    enum class Answer : uint8_t { kVoid, kBoolean, kInt };

    ScriptInterfaceAdapter(PlayerZvmCore* host, ZvmObject* target, AdapterKind kind);
    virtual ~ScriptInterfaceAdapter();
    ScriptInterfaceAdapter(const ScriptInterfaceAdapter&) = delete;
    ScriptInterfaceAdapter& operator=(const ScriptInterfaceAdapter&) = delete;

    ZvmObject* target() const { return m_target; }
    PlayerZvmCore* host() const { return m_host; }
    AdapterKind kind() const { return m_kind; }

protected:
    // Calls the method of the table at index with the arguments (argv[0] is the receiver's slot)
    // and converts the result: true exactly for the atom true, an int, or 0 for a void method.
    // A method missing or not a function is Error 2004, kept like any error the method throws;
    // the SDK then hears 14.
    // With result, the method's own answer is stored there too (undefined when it threw).
    int32_t call(int32_t method, int32_t argc, Atom* argv, Answer answer, bool* boolean = nullptr,
                 Atom* result = nullptr);
    // An SDK argument the method needs is missing: Error 2004 for the calling code, 14 to the SDK.
    int32_t failMissingArgument();

    uint32_t addRefCount() { return uint32_t(mediasdk::kernel::atomicIncrement(&m_count)); }
    uint32_t releaseCount();

private:
    PlayerZvmCore* m_host;
    ZvmObject* m_target;
    zvm::GCRoot m_root;
    AdapterKind m_kind;
    int32_t m_count = 0;
};

}  // namespace zvmglue::ksdk
