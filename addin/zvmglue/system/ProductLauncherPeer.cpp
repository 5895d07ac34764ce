#include "zvmglue/system/ProductLauncherPeer.h"

#include "core/CorePlayer/CorePlayer.h"
#include "core/PlayerHost/CoreGlobals.h"
#include "core/Security/SecurityContext.h"
#include "core/Security/SecurityDomain.h"
#include "vm/core/String.h"
#include "vm/core/StringUtf8Buffer.h"
#include "vm/core/Toplevel.h"
#include "vm/core/ZvmCore.h"
#include "zvmglue/host/PlayerToplevel.h"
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

ProductLauncherPeer::~ProductLauncherPeer() {
    // A download this object asked for tells nobody once the object is gone.
    *m_listener = nullptr;
}

bool ProductLauncherPeer::Download(int32_t argc, const Atom* argv) {
    PlayerZvmCore* host = PlayerCoreOf(m_owner->core());
    CorePlayer* player = host != nullptr ? host->player() : nullptr;
    CoreGlobals* globals =
        player != nullptr && player->globals() != nullptr ? player->globals() : CoreGlobals::Instance();
    if (globals == nullptr || globals->IsProductDownloadDisabled()) return false;
    // One download per player, asked through the settings' download dialog.
    if (s_hooks.current == nullptr || s_hooks.start == nullptr || s_hooks.current(host) != nullptr) return false;
    // Arguments: the asking object, the product name, the parameter text, the download path.
    const std::string name = Text(argc, argv, 1);
    const std::string parameter = Text(argc, argv, 2);
    const std::string path = Text(argc, argv, 3);
    std::unique_ptr<ProductDownloader> downloader =
        g_platform != nullptr ? g_platform->CreateDownloader() : std::make_unique<ProductDownloader>();
    if (downloader == nullptr || !downloader->Init(globals, name, argc > 2 && IsString(argv[2]) ? &parameter : nullptr,
                                                   argc > 3 && IsString(argv[3]) ? &path : nullptr))
        return false;
    downloader->SetPlatform(g_platform);
    downloader->SetDownloadContext(globals, {});
    downloader->SetStatusHandler([host, listener = m_listener](const std::string& code, int32_t level) {
        if (*listener != nullptr) SendStatus(host, *listener, code, level);
    });
    const SecurityContext* context = host->contentSecurityContext();
    return s_hooks.start(host, std::move(downloader), context != nullptr ? context->url : std::string());
}

bool ProductLauncherPeer::IsString(Atom value) { return atomKind(value) == kStringType && !atomIsNull(value); }

void ProductLauncherPeer::SendStatus(PlayerZvmCore* host, ProductManagerObject* owner, const std::string& code,
                                     int32_t level) {
    // An object without a handler hears nothing; that is no error.
    Atom handler = kUndefinedAtom;
    PlayerZvmCore::Guarded(
        host,
        [&] { handler = host->toplevel()->getPublicProperty(owner->toAtom(), host->internConstantString("onStatus")); },
        [](Exception*) {});
    if (atomKind(handler) != kObjectType || atomIsNull(handler)) return;
    PlayerZvmCore::Guarded(
        host,
        [&] {
            ZvmObject* info = host->toplevel()->objectClass()->constructNoArgs();
            info->setAtomProperty(host->internConstantString("code")->toAtom(),
                                  host->newStringUTF8(code.c_str())->toAtom());
            info->setAtomProperty(host->internConstantString("level")->toAtom(), intToAtomFast(level));
            Atom args[2] = {owner->toAtom(), info->toAtom()};
            static_cast<ZvmObject*>(atomPtr(handler))->call(1, args);
        },
        [&](Exception* exception) { host->ReportUncaughtError(exception, host->toplevel()); });
}
