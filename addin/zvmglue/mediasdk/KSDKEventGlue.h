#pragma once
// SDK event dispatchers in script: the listener registry of the dispatcher class, whose records
// hand SDK events to script functions on the main thread.

#include <cstdint>
#include <vector>

#include "vm/core/ClassClosure.h"

namespace mediasdk {
class KSDKEventDispatcher;
}
class PlayerZvmCore;
struct KSDKScriptListener;

class KSDKKSDKEventDispatcherClass final : public ClassClosure {
public:
    explicit KSDKKSDKEventDispatcherClass(VTable* cvtable);
    // Every record still registered leaves its SDK dispatcher, which may outlive script.
    ~KSDKKSDKEventDispatcherClass() override;
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);

    void add(PlayerZvmCore* host, mediasdk::KSDKEventDispatcher* dispatcher, int32_t type, ZvmObject* function);
    // Every registration of exactly this type and function on the dispatcher.
    void remove(mediasdk::KSDKEventDispatcher* dispatcher, int32_t type, ZvmObject* function);

private:
    void undo(uint32_t slot);

    // Slots are never reused; a removed one is null.
    std::vector<KSDKScriptListener*> m_records;
    bool m_finalizing = false;
    // The listener functions by slot, reachable for the collector while registered.
#define KSDK_EVENT_DISPATCHER_CLASS_FIELDS(F) F(zvm::RCMember<ZvmObject>, m_functions)
    ZVM_GC_FIELDS(ClassClosure, KSDK_EVENT_DISPATCHER_CLASS_FIELDS)
};

namespace zvmglue::ksdk {

// The script class that shows an SDK event of the interface id, or -1 when none does.
int32_t eventClassOf(int32_t interfaceId);

}  // namespace zvmglue::ksdk
