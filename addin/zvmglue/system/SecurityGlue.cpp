// Security's natives: the sandbox of the running code, the exact-settings switch, and the grant
// and policy-file requests handed to the security layer.
#include "zvmglue/system/SecurityGlue.h"

#include "core/CorePlayer/CorePlayer.h"
#include "core/CorePlayer/EnterSecurityContext.h"
#include "core/PlayerHost/CoreGlobals.h"
#include "core/Security/SecurityCalls.h"
#include "core/Security/SecurityContext.h"
#include "core/Settings/AdminSettings.h"
#include "vm/core/String.h"
#include "vm/core/StringUtf8Buffer.h"
#include "vm/core/ZvmCore.h"
#include "vm/memory/GCBlockHeader.h"
#include "zvmglue/host/PlayerToplevel.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/host/ScriptHostHooks.h"
#include "zvmglueNatives.h"

bool MayDisableZvm1Loading(const SecurityContext* running, const SecurityContext* root) {
    if (running == nullptr || root == nullptr || !root->isZorvelScript3) return false;
    return SecurityContext::CanAccessRootMovie(running, root);
}

namespace zvmglue {

namespace {

constexpr int32_t kNoRunningCode = 2000;
constexpr int32_t kEmbeddedNul = 2052;
constexpr int32_t kExactSettingsLocked = 2054;
constexpr int32_t kZvm1SwitchRefused = 2110;

const char* const kSandboxNames[] = {"remote", "localWithFile", "localWithNetwork", "localTrusted"};

// The running code's own context: a loaded movie's code asks in its movie's name.
SecurityContext* runningContext(PlayerZvmCore* host) {
    SecurityContext* context = host->RunningCodeSecurityContext();
    if (context == nullptr) host->toplevel()->throwErrorOfClass(Toplevel::kSecurityErrorClassIndex, kNoRunningCode);
    return context;
}

std::u16string unitsOf(const String* s) {
    std::u16string units;
    units.reserve(static_cast<size_t>(s->length()));
    for (int32_t i = 0; i < s->length(); ++i) units.push_back(s->charAt(i));
    return units;
}

bool hasNul(const String* s) {
    for (int32_t i = 0; i < s->length(); ++i) {
        if (s->charAt(i) == 0) return true;
    }
    return false;
}

// Every argument is converted (and checked) before the request goes out, so an error grants
// nothing of the call. The strings wait in collected memory: the conversion can throw.
void grant(ZvmCore* core, int32_t kind, uint32_t count, const ThunkAtom* rest) {
    PlayerZvmCore* host = PlayerCoreOf(core);
    runningContext(host);
    host->toplevel()->CheckArgumentCount(static_cast<int32_t>(count), 1);
    auto** strings =
        static_cast<String**>(core->gc()->alloc(count * sizeof(String*), zvm::kGCZero | zvm::kGCContainsPointers));
    for (uint32_t i = 0; i < count; ++i) {
        String* text = core->string(static_cast<Atom>(rest[i]));
        if (kind == SecurityGrantRequest::kAllowDomain && hasNul(text)) {
            host->toplevel()->throwErrorOfClass(Toplevel::kSecurityErrorClassIndex, kEmbeddedNul);
        }
        core->gc()->writeBarrierRC(strings, reinterpret_cast<void**>(&strings[i]), text);
    }
    // Nothing below calls into script.
    SecurityGrantRequest request;
    request.kind = kind;
    std::vector<std::string> texts;
    for (uint32_t i = 0; i < count; ++i) {
        request.arguments.push_back(unitsOf(strings[i]));
        const StringUtf8Buffer utf8(strings[i]);
        texts.emplace_back(utf8.c_str(), static_cast<size_t>(utf8.length()));
        core->gc()->writeBarrierRC(strings, reinterpret_cast<void**>(&strings[i]), nullptr);
    }
    host->AddGrantRequest(request);
    // A context of the player's table records the grants itself, in the calling code's name: a
    // loaded movie's grants open that movie.
    CorePlayer* player = host->player();
    SecurityContext* calling = host->RunningCodeSecurityContext();
    if (player == nullptr || calling == nullptr || calling->exactDomain == nullptr) return;
    std::vector<const std::string*> given;
    for (const std::string& text : texts) given.push_back(&text);
    EnterSecurityContext enter(player, calling);
    SecurityAllowDomain(player->GetActingContext(), given, kind == SecurityGrantRequest::kAllowInsecureDomain);
}

}  // namespace

String* Security_sandboxType(ZvmCore* core, ScriptObject*) {
    SecurityContext* context = runningContext(PlayerCoreOf(core));
    int32_t type = context->GetSandboxType();
    if (type < 0 || type > 3) type = 0;
    return core->internConstantString(kSandboxNames[type]);
}

String* Security_pageDomain(ZvmCore* core, ScriptObject*) {
    PlayerZvmCore* host = PlayerCoreOf(core);
    SecurityContext* running = runningContext(host);
    std::string domain;
    if (!PageDomainOf(host->player(), running, &domain)) return nullptr;
    return core->newStringUTF8(domain.c_str(), static_cast<int32_t>(domain.size()));
}

bool Security_getExactSettings(ZvmCore* core, ScriptObject*) {
    return runningContext(PlayerCoreOf(core))->GetExactSettings();
}

void Security_setExactSettings(ZvmCore* core, ScriptObject*, bool value) {
    PlayerZvmCore* host = PlayerCoreOf(core);
    SecurityContext* context = runningContext(host);
    // The context keeps the value, or its domain record for movies that share one.
    if (context->IsExactSettingsLocked()) {
        host->toplevel()->throwErrorOfClass(Toplevel::kSecurityErrorClassIndex, kExactSettingsLocked);
    }
    context->SetExactSettings(value);
}

void Security_allowDomain(ZvmCore* core, ScriptObject*, uint32_t restCount, const ThunkAtom* rest) {
    grant(core, SecurityGrantRequest::kAllowDomain, restCount, rest);
}

void Security_allowInsecureDomain(ZvmCore* core, ScriptObject*, uint32_t restCount, const ThunkAtom* rest) {
    grant(core, SecurityGrantRequest::kAllowInsecureDomain, restCount, rest);
}

void Security_loadPolicyFile(ZvmCore* core, ScriptObject*, String* url) {
    PlayerZvmCore* host = PlayerCoreOf(core);
    SecurityContext* calling = runningContext(host);
    host->toplevel()->CheckNullArgument(url != nullptr ? url->toAtom() : kNullAtom, "url");
    SecurityGrantRequest request;
    request.kind = SecurityGrantRequest::kLoadPolicyFile;
    request.arguments.push_back(unitsOf(url));
    host->AddGrantRequest(request);
    // The player's policy files take it in the calling code's name, as the legacy call does.
    CorePlayer* player = host->player();
    if (player == nullptr) return;
    const StringUtf8Buffer utf8(url);
    const std::string text(utf8.c_str(), static_cast<size_t>(utf8.length()));
    if (!text.empty()) player->LoadPolicyFile(SecurityDomainText(text), calling);
}

// The administrator's setting, when present, decides; else the player's own switch.
bool Security_getDisableZVM1Loading(ZvmCore* core, ScriptObject*) {
    PlayerZvmCore* host = PlayerCoreOf(core);
    CorePlayer* player = host->player();
    const CoreGlobals* globals =
        player != nullptr && player->globals() != nullptr ? player->globals() : CoreGlobals::Instance();
    const uint8_t setting =
        globals != nullptr ? globals->settings().disableZvm1Loading : static_cast<uint8_t>(kTriNotSet);
    if (setting == kTriNotSet) return host->disableZvm1Loading();
    return setting == kTriYes;
}

void Security_setDisableZVM1Loading(ZvmCore* core, ScriptObject*, bool value) {
    PlayerZvmCore* host = PlayerCoreOf(core);
    SecurityContext* running = runningContext(host);
    CorePlayer* player = host->player();
    const SecurityContext* root = player != nullptr ? player->GetRootSecurityContext() : nullptr;
    if (!MayDisableZvm1Loading(running, root)) {
        host->toplevel()->throwErrorOfClass(Toplevel::kSecurityErrorClassIndex, kZvm1SwitchRefused);
    }
    host->setDisableZvm1Loading(value);
}

}  // namespace zvmglue
