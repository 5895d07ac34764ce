#pragma once
// The product manager's peer on this player: the product natives of the legacy "Product" object
// over the product launcher (core/ProductDownloader.h) and the platform's products on disk.
// Running, installed, launch and installed version reach the platform after the launcher's checks;
// a download request makes the player's downloader, the platform's kind, and asks for the
// settings' download dialog, which then drives it; its status goes to the object's "onStatus".
#include <cstdint>
#include <memory>
#include <string>

#include "core/PlayerHost/ProductDownloader.h"
#include "zvmglue/system/ProductManagerGlue.h"

class PlayerZvmCore;

struct ProductDownloadHooks {
    ProductDownloader* (*current)(PlayerZvmCore* host) = nullptr;
    // False, with the downloader gone, when its dialog cannot be queued.
    bool (*start)(PlayerZvmCore* host, std::unique_ptr<ProductDownloader> downloader,
                  const std::string& contextUrl) = nullptr;
};

class ProductLauncherPeer final : public ProductPeer {
public:
    explicit ProductLauncherPeer(ProductManagerObject* owner)
        : m_owner(owner), m_listener(std::make_shared<ProductManagerObject*>(owner)) {}
    ~ProductLauncherPeer() override;
    ProductLauncherPeer(const ProductLauncherPeer&) = delete;
    ProductLauncherPeer& operator=(const ProductLauncherPeer&) = delete;
    Atom Call(int32_t operation, int32_t argc, const Atom* argv) override;

    // The platform every peer uses (not owned; null: every answer is false).
    static void SetPlatform(ProductLaunchPlatform* platform);
    // The factory for ProductManagerObject::SetPeerFactory.
    static ProductPeer* Make(ProductManagerObject* owner);

    // Where the player's one download is kept and its dialog asked for (the settings panels'
    // binding fills them; empty: downloads are refused).
    static inline ProductDownloadHooks s_hooks;

private:
    // Argument i as UTF-8 text (empty when it is missing).
    std::string Text(int32_t argc, const Atom* argv, int32_t i) const;
    bool Download(int32_t argc, const Atom* argv);
    ProductLaunchFacts Facts() const;
    static bool IsString(Atom value);
    static void SendStatus(PlayerZvmCore* host, ProductManagerObject* owner, const std::string& code, int32_t level);

    ProductManagerObject* m_owner;
    // Who hears the status of a download this object started: the object, null once it is gone
    // (the player keeps the download longer).
    std::shared_ptr<ProductManagerObject*> m_listener;
};
