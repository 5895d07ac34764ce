// The adapters' shared call into script and where a caught script error waits.
#include "zvmglue/mediasdk/ScriptInterfaceAdapter.h"

#include "mediasdk/kernel/Sync.h"
#include "vm/core/AbcPool.h"
#include "vm/core/MethodBinding.h"
#include "vm/core/Multiname.h"
#include "vm/core/Namespace.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "vm/core/Traits.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/mediasdk/KSDKGlueObject.h"

namespace zvmglue::ksdk {

namespace {

constexpr const char* kContentFactoryMethods[] = {"retrieveResolvers", "retrieveOpportunityGenerators",
                                                  "retrieveAdPolicySelector", "retrieveCustomAdPlaybackHandlers"};
constexpr const char* kContentResolverMethods[] = {"configure", "canResolve", "resolve"};
constexpr const char* kOpportunityGeneratorMethods[] = {"configure", "update"};
constexpr const char* kAdPolicySelectorMethods[] = {"selectPolicyForAdBreak", "selectAdBreaksToPlay",
                                                    "selectPolicyForSeekIntoAd", "selectWatchedPolicyForAdBreak"};
constexpr const char* kCustomAdHandlerMethods[] = {"configure", "initAd", "startAd", "pauseAd",
                                                   "resumeAd",  "stopAd", "dispose"};
constexpr const char* kContentTrackerMethods[] = {"onAdStart",      "onAdComplete",      "onAdProgress", "onAdClick",
                                                  "onAdBreakStart", "onAdBreakComplete", "onAdError"};
constexpr const char* kItemLoaderListenerMethods[] = {"onError", "onLoadComplete", "onBufferPrepared"};

template <size_t N>
constexpr AdapterInterface Table(int32_t id, const char* const (&methods)[N]) {
    return AdapterInterface{id, methods, int32_t(N)};
}

constexpr AdapterInterface kInterfaces[] = {
    Table(15, kContentFactoryMethods),       Table(27, kContentResolverMethods),
    Table(31, kOpportunityGeneratorMethods), Table(98, kAdPolicySelectorMethods),
    Table(127, kCustomAdHandlerMethods),     Table(95, kContentTrackerMethods),
    Table(130, kItemLoaderListenerMethods),
};

// The innermost armed scope; adapters run on the script thread only.
thread_local AdapterErrorScope* t_scope = nullptr;

}  // namespace

const AdapterInterface& adapterInterface(AdapterKind kind) { return kInterfaces[static_cast<size_t>(kind)]; }

AdapterErrorScope::AdapterErrorScope(PlayerZvmCore* host)
    : m_host(host), m_root(host->gc(), &m_caught, sizeof(m_caught)), m_outer(t_scope) {
    t_scope = this;
}

AdapterErrorScope::~AdapterErrorScope() {
    t_scope = m_outer;
    // An error nobody took is not lost.
    if (m_caught != nullptr) m_host->ReportUncaughtError(m_caught, m_host->toplevel());
}

Exception* AdapterErrorScope::take() {
    Exception* caught = m_caught;
    m_caught = nullptr;
    return caught;
}

void AdapterErrorScope::keep(PlayerZvmCore* host, Exception* exception) {
    if (t_scope != nullptr && t_scope->m_host == host && t_scope->m_caught == nullptr) {
        t_scope->m_caught = exception;
        return;
    }
    host->ReportUncaughtError(exception, host->toplevel());
}

ScriptInterfaceAdapter::ScriptInterfaceAdapter(PlayerZvmCore* host, ZvmObject* target, AdapterKind kind)
    : m_host(host), m_target(target), m_root(host->gc(), &m_target, sizeof(m_target)), m_kind(kind) {
    // The root keeps the object from the sweep, this reference from the zero-count reap (which would
    // free an object script let go while the SDK still calls it).
    if (m_target != nullptr) m_target->incrementRef();
}

ScriptInterfaceAdapter::~ScriptInterfaceAdapter() {
    // The SDK may let go on one of its own threads: counts are the script thread's, so there the
    // reference stays and the next sweep frees the object.
    if (m_target != nullptr && zvm::GC::GetGC(m_target)->ownedByCurrentThread()) m_target->decrementRef();
    m_target = nullptr;
}

uint32_t ScriptInterfaceAdapter::releaseCount() {
    const int32_t left = mediasdk::kernel::atomicDecrement(&m_count);
    if (left == 0) delete this;
    return uint32_t(left);
}

int32_t ScriptInterfaceAdapter::failMissingArgument() {
    PlayerZvmCore* host = m_host;
    ZvmObject* target = m_target;
    PlayerZvmCore::Guarded(
        host, [&] { target->toplevel()->throwError(kNoSdkObjectError); },
        [&](Exception* exception) { AdapterErrorScope::keep(host, exception); });
    return mediasdk::kSDKGenericError;
}

int32_t ScriptInterfaceAdapter::call(int32_t method, int32_t argc, Atom* argv, Answer answer, bool* boolean,
                                     Atom* answered) {
    PlayerZvmCore* host = m_host;
    const AdapterInterface& table = adapterInterface(m_kind);
    if (method < 0 || method >= table.methodCount) return mediasdk::kSDKNotImplemented;
    // An SDK object released by a finalizer (a player whose script object is swept, also when
    // the host is gone) tears down from inside the sweep, where no script may run.
    if (m_target == nullptr || zvm::GC::GetGC(m_target)->isSweeping()) return mediasdk::kSDKNotImplemented;
    const char* name = table.methods[method];
    ZvmObject* target = m_target;
    Atom result = kUndefinedAtom;
    bool ok = PlayerZvmCore::Guarded(
        host,
        [&] {
            Toplevel* top = target->toplevel();
            // The public names of the API version the script object's code was compiled for: no
            // script runs when the SDK calls from the idle step. The library's own classes (the
            // shims) answer with every name they have.
            const AbcPool* pool = target->traits() != nullptr ? target->traits()->pool() : nullptr;
            Namespace* ns = pool == nullptr ? host->findPublicNamespace()
                            : pool->isBuiltin()
                                ? host->publicNamespaces()->nsAt(uint32_t(ZvmCore::kApiVersionCount - 1))
                                : host->publicNamespaces()->nsAt(static_cast<uint32_t>(pool->apiVersion()));
            Multiname methodName(ns, host->internConstantString(name));
            Atom function = top->getProperty(target->toAtom(), &methodName, target->vtable());
            if (function <= kUndefinedAtom || !host->istype(function, top->functionClass()->itraits()))
                top->throwError(kNoSdkObjectError);
            argv[0] = target->toAtom();
            result = invokeCall(static_cast<ZvmObject*>(atomPtr(function)), argc, argv);
        },
        [&](Exception* exception) { AdapterErrorScope::keep(host, exception); });
    if (answered != nullptr) *answered = ok ? result : kUndefinedAtom;
    if (!ok) return mediasdk::kSDKGenericError;
    switch (answer) {
    case Answer::kBoolean:
        if (boolean != nullptr) *boolean = result == kTrueAtom;
        return mediasdk::kSDKSuccess;
    case Answer::kInt: return host->integer(result);
    case Answer::kVoid: return mediasdk::kSDKSuccess;
    }
    return mediasdk::kSDKSuccess;
}

}  // namespace zvmglue::ksdk
