#include "zvmglue/system/ProductLauncherPeer.h"

#include "core/CorePlayer/CorePlayer.h"
#include "core/PlayerHost/CoreGlobals.h"
#include "core/Security/SecurityContext.h"
#include "core/Security/SecurityDomain.h"
#include "vm/core/String.h"
#include "vm/core/StringUtf8Buffer.h"
#include "vm/core/ZvmCore.h"
#include "zvmglue/host/PlayerZvmCore.h"

namespace {
ProductLaunchPlatform* g_platform = nullptr;
constexpr const char kNoArguments[] = "null";
}  // namespace

void ProductLauncherPeer::SetPlatform(ProductLaunchPlatform* platform) { g_platform = platform; }

ProductPeer* ProductLauncherPeer::Make(ProductManagerObject* owner) { return new ProductLauncherPeer(owner); }

std::string ProductLauncherPeer::Text(int32_t argc, const Atom* argv, int32_t i) const {
    if (i >= argc || argv[i] == kNullAtom || argv[i] == kUndefinedAtom) return {};
    return StringUtf8Buffer(m_owner->core()->string(argv[i])).c_str();
}

ProductLaunchFacts ProductLauncherPeer::Facts() const {
    ProductLaunchFacts facts;
    PlayerZvmCore* host = PlayerCoreOf(m_owner->core());
    if (SecurityContext* context = host != nullptr ? host->contentSecurityContext() : nullptr) {
        if (const char* name = context->GetSandboxTypeName()) facts.sandboxTypeName = name;
        facts.movieUrl = context->GetUrl();
        if (SecurityDomain* domain = context->GetEffectiveDomain()) facts.securityDomain = domain->url;
    }
    CorePlayer* player = host != nullptr ? host->player() : nullptr;
    facts.userAction = player != nullptr && player->IsUserActionAllowed();
    return facts;
}

Atom ProductLauncherPeer::Call(int32_t operation, int32_t argc, const Atom* argv) {
    if (operation == ProductDownloader::kDownload) return Download(argc, argv) ? kTrueAtom : kFalseAtom;
    const std::string name = Text(argc, argv, 0);
    if (!ProductDownloader::IsProductName(name) || g_platform == nullptr) return kFalseAtom;
    const bool shared = operation == ProductDownloader::kSharedIsInstalled ||
                        operation == ProductDownloader::kSharedLaunch ||
                        operation == ProductDownloader::kSharedInstalledVersion;
    switch (operation) {
    case ProductDownloader::kIsRunning: return g_platform->IsRunning(name) ? kTrueAtom : kFalseAtom;
    case ProductDownloader::kIsInstalled:
    case ProductDownloader::kSharedIsInstalled: return g_platform->IsInstalled(name, shared) ? kTrueAtom : kFalseAtom;
    case ProductDownloader::kLaunch:
    case ProductDownloader::kSharedLaunch: {
        if (ProductDownloader::IsRefusedLaunch(name)) return kFalseAtom;
        const std::string given = Text(argc, argv, 1);
        const bool none = argc < 2 || argv[1] == kNullAtom || argv[1] == kUndefinedAtom || given == kNoArguments;
        const std::string line = none ? std::string() : ProductDownloader::BuildLaunchArguments(Facts(), given);
        return g_platform->Launch(name, line, shared) ? kTrueAtom : kFalseAtom;
    }
    case ProductDownloader::kInstalledVersion:
    case ProductDownloader::kSharedInstalledVersion: {
        const std::string version = g_platform->InstalledVersion(name, shared);
        if (version.empty()) return kUndefinedAtom;
        return m_owner->core()->newStringUTF8(version.c_str())->toAtom();
    }
    default: return kFalseAtom;
    }
}

bool ProductLauncherPeer::Download(int32_t argc, const Atom* argv) {
    PlayerZvmCore* host = PlayerCoreOf(m_owner->core());
    CorePlayer* player = host != nullptr ? host->player() : nullptr;
    CoreGlobals* globals = player != nullptr ? player->globals() : nullptr;
    if (globals == nullptr || globals->IsProductDownloadDisabled()) return false;
    // Arguments: the asking object, the product name, the parameter text, the download path.
    const std::string name = Text(argc, argv, 1);
    const std::string parameter = Text(argc, argv, 2);
    const std::string path = Text(argc, argv, 3);
    ProductDownloader downloader;
    if (!downloader.Init(globals, name, argc > 2 ? &parameter : nullptr, argc > 3 ? &path : nullptr)) return false;
    // A download needs the user's permission, which only the settings dialog asks for; this
    // player has none, so the request ends refused.
    return false;
}
