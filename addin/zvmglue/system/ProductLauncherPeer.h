#pragma once
// The product manager's peer on this player: the product natives of the legacy "Product" object
// over the product launcher (core/ProductDownloader.h) and the platform's products on disk.
// Running, installed, launch and installed version reach the platform after the launcher's checks;
// a download request is checked and then refused, as no settings dialog here asks the user for the
// permission it needs.
#include <cstdint>
#include <string>

#include "core/PlayerHost/ProductDownloader.h"
#include "zvmglue/system/ProductManagerGlue.h"

class ProductLauncherPeer final : public ProductPeer {
public:
    explicit ProductLauncherPeer(ProductManagerObject* owner) : m_owner(owner) {}
    Atom Call(int32_t operation, int32_t argc, const Atom* argv) override;

    // The platform every peer uses (not owned; null: every answer is false).
    static void SetPlatform(ProductLaunchPlatform* platform);
    // The factory for ProductManagerObject::SetPeerFactory.
    static ProductPeer* Make(ProductManagerObject* owner);

private:
    // Argument i as UTF-8 text (empty when it is missing).
    std::string Text(int32_t argc, const Atom* argv, int32_t i) const;
    bool Download(int32_t argc, const Atom* argv);
    ProductLaunchFacts Facts() const;

    ProductManagerObject* m_owner;
};
