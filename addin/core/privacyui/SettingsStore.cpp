#include "core/privacyui/SettingsStore.h"

#include <utility>
#include <vector>

#include "core/sharedobject/SharedObjectNames.h"
#include "core/sharedobject/SharedObjectStore.h"
#include "platform/PlayerTrace.h"

namespace {

constexpr double kDefaultKLimit = 100;

std::shared_ptr<SolValue> FindMember(const LocalSharedObject& object, const std::string& name) {
    for (const SolProperty& property : object.data)
        if (property.name == name) return property.value;
    return nullptr;
}

bool IsNullOrUndefined(const std::shared_ptr<SolValue>& value) {
    return !value || value->marker == SolValue::kNull || value->marker == SolValue::kUndefined;
}

}  // namespace

std::string SettingsStore::SettingsMovieUrl() {
    return std::string("http://") + kSettingsSiteDomain + kScope + "/settings.dwz";
}

LocalSharedObject* SettingsStore::Object(const std::string& domain) {
    const std::string name = domain.empty() ? "settings" : domain + "/settings";
    SharedObjectSource source;
    source.movieUrl = SettingsMovieUrl();
    source.basisUrl = source.movieUrl;
    source.systemDomain = true;
    if (LocalSharedObject* open = m_objects->GetLocal(source, name, kScope, false)) return open;
    LocalSharedObject* object = m_objects->AttachLocal(source, name, kScope, false);
    if (object == nullptr) ZORVEL_ASSERT_FAILED();
    return object;
}

std::shared_ptr<SolValue> SettingsStore::GetSetting(const std::string& domain, const std::string& name) {
    LocalSharedObject* object = Object(domain);
    std::shared_ptr<SolValue> value = object != nullptr ? FindMember(*object, name) : nullptr;
    return value ? value : SolValue::Of(SolValue::kUndefined);
}

void SettingsStore::SetSetting(const std::string& domain, const std::string& name, std::shared_ptr<SolValue> value,
                               bool override) {
    LocalSharedObject* object = Object(domain);
    if (object == nullptr) return;
    if (override || IsNullOrUndefined(FindMember(*object, name))) {
        object->Set(name, std::move(value));
        m_objects->Flush(*object, false, false, 0);
    }
    LogDomain(domain);
}

void SettingsStore::LogDomain(const std::string& domain) {
    if (domain.empty()) return;
    LocalSharedObject* global = Object({});
    if (global == nullptr) return;
    std::shared_ptr<SolValue> domains = FindMember(*global, "domains");
    if (!domains || domains->marker != SolValue::kObject) {
        domains = SolValue::Object();
        global->Set("domains", domains);
    }
    for (const auto& member : domains->members)
        if (member.first == domain) return;
    domains->members.emplace_back(domain, SolValue::Boolean(true));
    global->dirty = true;
    m_objects->Flush(*global, false, false, 0);
}

void SettingsStore::Commit(const std::string& domain) {
    if (LocalSharedObject* global = Object({})) m_objects->Flush(*global, false, false, 0);
    if (LocalSharedObject* record = Object(domain)) m_objects->Flush(*record, false, false, 0);
}

void SettingsStore::SetDefaults() {
    const std::vector<std::pair<const char*, std::shared_ptr<SolValue>>> defaults = {
        {"gain", SolValue::Number(50)},
        {"echosuppression", SolValue::Boolean(false)},
        {"defaultmicrophone", SolValue::String("")},
        {"defaultcamera", SolValue::String("")},
        {"defaultaudio", SolValue::String("")},
        {"defaultklimit", SolValue::Number(kDefaultKLimit)},
        {"defaultalways", SolValue::Boolean(false)},
        {"crossdomainAllow", SolValue::Boolean(false)},
        {"crossdomainAlways", SolValue::Boolean(false)},
        {"secureCrossDomainCacheSize", SolValue::Number(-1)},
        {"allowThirdPartyLSOAccess", SolValue::Boolean(true)},
        {"trustedPaths", SolValue::Object()},
        {"safefullscreen", SolValue::Boolean(false)},
        {"disallowP2PUplink", SolValue::Boolean(false)},
    };
    for (const auto& [name, value] : defaults) SetSetting({}, name, value, false);
}

std::shared_ptr<SolValue> SettingsStore::GetDomainDefault(const std::string& name) {
    if (name == "allow" || name == "allowsecure") return SolValue::Boolean(false);
    if (name == "always" || name == "alwayssecure") {
        const auto always = GetSetting({}, "defaultalways");
        return SolValue::Boolean(!IsNullOrUndefined(always) && always->marker == SolValue::kBoolean && always->boolean);
    }
    if (name == "klimit") {
        const auto limit = GetSetting({}, "defaultklimit");
        return IsNullOrUndefined(limit) ? SolValue::Number(kDefaultKLimit) : limit;
    }
    return SolValue::Of(SolValue::kUndefined);
}

void SettingsStore::InitDomain(const std::string& domain, const std::string& rootDomain) {
    auto isTrue = [](const std::shared_ptr<SolValue>& value) {
        return value && value->marker == SolValue::kBoolean && value->boolean;
    };
    if (!m_domainsCleaned) {
        m_domainsCleaned = true;
        if (!rootDomain.empty()) {
            if (isTrue(GetSetting(rootDomain, "allow")) && !isTrue(GetSetting(rootDomain, "always")))
                SetSetting(rootDomain, "allow", SolValue::Boolean(false), true);
            if (isTrue(GetSetting(rootDomain, "allowsecure")) && !isTrue(GetSetting(rootDomain, "alwayssecure")))
                SetSetting(rootDomain, "allowsecure", SolValue::Boolean(false), true);
        }
    }
    if (domain.empty()) return;
    for (const char* name : {"allow", "always", "allowsecure", "alwayssecure", "klimit"})
        SetSetting(domain, name, GetDomainDefault(name), false);
}
