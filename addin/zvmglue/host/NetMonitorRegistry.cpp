#include "zvmglue/host/NetMonitorRegistry.h"

#include <algorithm>

#include "vm/memory/GC.h"
#include "vm/memory/GCWeakRef.h"
#include "zvmglue/host/PlayerZvmCore.h"

NetMonitorRegistry::NetMonitorRegistry(PlayerZvmCore* host, zvm::GC* gc)
    : zvm::GCRoot(gc, zvm::GCExactRoot{}), m_host(host) {
    m_monitors.reserve(kInitialCapacity);
}

NetMonitorRegistry::~NetMonitorRegistry() = default;

bool NetMonitorRegistry::trace(zvm::GC* gc, size_t) {
    // The references themselves are kept; what they refer to is not.
    for (zvm::GCWeakRef* ref : m_monitors) gc->markItem(ref);
    return false;
}

void NetMonitorRegistry::Compact() {
    std::erase_if(m_monitors, [](zvm::GCWeakRef* ref) { return ref->get() == nullptr; });
}

void NetMonitorRegistry::Add(EventDispatcherObject* monitor) {
    if (monitor == nullptr) return;
    Compact();
    for (zvm::GCWeakRef* ref : m_monitors) {
        if (ref->get() == monitor) return;
    }
    m_monitors.push_back(m_host->gc()->getWeakRef(monitor));
}

void NetMonitorRegistry::Remove(EventDispatcherObject* monitor) {
    std::erase_if(m_monitors, [monitor](zvm::GCWeakRef* ref) { return ref->get() == monitor; });
    Compact();
}

std::vector<EventDispatcherObject*> NetMonitorRegistry::Monitors() const {
    std::vector<EventDispatcherObject*> alive;
    for (zvm::GCWeakRef* ref : m_monitors) {
        if (void* monitor = ref->get()) alive.push_back(static_cast<EventDispatcherObject*>(monitor));
    }
    return alive;
}
