#pragma once
// The add-in's services host of the core globals: the player CreatePlayerInstance makes is a
// StandalonePlayer on the program's main run loop; the toast notices and the network-change
// detector live with the shared services, the toasts in a window on the player's display when
// there is one. Each player gets its cache of signed libraries when it is made; the cache goes
// with it.
#include <memory>
#include <string>
#include <unordered_map>

#include "core/CoreServicesHost.h"

class MacNetworkChangeDetector;
class MainRunLoop;
class PlayerAssetCache;
class ToastService;

class AddinServicesHost final : public CoreServicesHost {
public:
    // displayName empty: no display (the toasts show nowhere).
    explicit AddinServicesHost(MainRunLoop* loop, std::string displayName = {});
    ~AddinServicesHost() override;
    CorePlayer* CreatePlayer(CoreGlobals& globals, zvm::GC* gc, void* argument) override;
    void DestroyPlayer(CorePlayer* player) override;
    void CreateNetworkChangeDetector() override;
    void DestroyCaptureServices() override;
    void CreateToastWindow() override;
    void DestroyToastWindow() override;
    ToastService* toasts() { return m_toasts.get(); }
    // The cache the player was made with (null for a player this host did not make).
    PlayerAssetCache* assetCacheOf(const CorePlayer* player) const;

private:
    MainRunLoop* m_loop;
    std::string m_displayName;
    std::unique_ptr<ToastService> m_toasts;
    std::unique_ptr<MacNetworkChangeDetector> m_networkChange;
    std::unordered_map<const CorePlayer*, std::unique_ptr<PlayerAssetCache>> m_assetCaches;
};
