#pragma once
// The player's network monitors: the script objects that asked to hear of every stream the
// player's content creates. The registry is a root of the collector over weak references, so a
// monitor nobody else holds goes with the next collection and simply drops out of the list.
// Main thread only (it dispatches script events).

#include <cstddef>
#include <vector>

#include "vm/memory/GCRoot.h"

namespace zvm {
class GC;
class GCWeakRef;
}  // namespace zvm
class EventDispatcherObject;
class PlayerZvmCore;

class NetMonitorRegistry final : public zvm::GCRoot {
public:
    static constexpr size_t kInitialCapacity = 128;

    NetMonitorRegistry(PlayerZvmCore* host, zvm::GC* gc);
    ~NetMonitorRegistry() override;
    NetMonitorRegistry(const NetMonitorRegistry&) = delete;
    NetMonitorRegistry& operator=(const NetMonitorRegistry&) = delete;

    // A monitor is listed once however often it is added.
    void Add(EventDispatcherObject* monitor);
    void Remove(EventDispatcherObject* monitor);
    // The monitors still alive, oldest first.
    std::vector<EventDispatcherObject*> Monitors() const;
    // "netStreamCreate" with the new stream to every monitor whose content may access the
    // stream's. Monitors added or removed by a listener apply to the next stream.
    static void NotifyStreamCreated(NetMonitorRegistry* registry, EventDispatcherObject* stream);

    bool trace(zvm::GC* gc, size_t cursor) override;

private:
    // Entries whose monitor was collected are dropped.
    void Compact();

    PlayerZvmCore* m_host;
    std::vector<zvm::GCWeakRef*> m_monitors;
};
