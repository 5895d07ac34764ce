#include "core/privacyui/PrivacyManager.h"

#include <strings.h>

#include <cmath>

#include "platform/PlayerTrace.h"

namespace {

bool IsTrue(const std::shared_ptr<SolValue>& value) {
    return value && value->marker == SolValue::kBoolean && value->boolean;
}

bool IsDefined(const std::shared_ptr<SolValue>& value) {
    return value && value->marker != SolValue::kUndefined && value->marker != SolValue::kNull;
}

bool Listed(const std::vector<std::string>& domains, const std::string& host) {
    for (const std::string& domain : domains)
        if (strcasecmp(domain.c_str(), host.c_str()) == 0) return true;
    return false;
}

// A path in one form: no trailing "/" (except the root), no "//" runs.
std::string NormalizePath(const std::string& path) {
    std::string out;
    for (const char c : path)
        if (!(c == '/' && !out.empty() && out.back() == '/')) out.push_back(c);
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

}  // namespace

int64_t PrivacyManager::AdminLimit() const {
    switch (m_admin.localStorageLimit) {
    case 1: return 0;
    case 2: return 10240;
    case 3: return 102400;
    case 4: return 1024000;
    case 5: return 10240000;
    default: return kNoLimit;
    }
}

int64_t PrivacyManager::StorageLimit(const PrivacyRequester& requester) {
    const int64_t admin = AdminLimit();
    if (requester.isSystem) return admin == 0 ? kNoLimit : admin;
    m_store->InitDomain(requester.domain, m_rootDomain);
    const auto klimit = m_store->GetSetting(requester.domain, "klimit");
    double kilobytes = klimit && klimit->marker == SolValue::kNumber ? klimit->number : 0;
    if (!std::isfinite(kilobytes)) kilobytes = 0;
    const auto limit = static_cast<int64_t>(static_cast<int32_t>(static_cast<int64_t>(kilobytes)));
    const int64_t user = limit > 0 ? limit * 1024 : limit;
    if (admin == kNoLimit) return user;
    return user < kStorageRefused || admin < user ? admin : user;
}

void PrivacyManager::RequestStorage(const PrivacyRequester& requester, int64_t bytes, int32_t requestIndex) {
    const int64_t admin = AdminLimit();
    if (StorageLimit(requester) >= bytes || (admin != kNoLimit && admin < bytes)) {
        if (requestIndex != -1 && onStorageAnswer) onStorageAnswer(requestIndex, bytes);
        return;
    }
    // A flush that asks again while its question waits gets no second question.
    for (const PrivacyRequest& queued : m_requests)
        if (queued.kind == PrivacyRequest::kStorage && queued.index == requestIndex && requestIndex != -1) return;
    PrivacyRequest request;
    request.kind = PrivacyRequest::kStorage;
    request.domain = requester.domain;
    request.bytes = bytes;
    request.index = requestIndex;
    m_requests.push_back(std::move(request));
}

bool PrivacyManager::CheckMediaAccess(const PrivacyRequester* holder, bool askUser, bool screenShare) {
    if (holder == nullptr) return true;
    if (screenShare && m_admin.screenShareDisable && !Listed(m_admin.screenShareEnabledDomains, holder->host))
        return true;
    if (!screenShare && m_admin.avHardwareDisable && !Listed(m_admin.avHardwareEnabledDomains, holder->host))
        return true;
    if (holder->isSystem) return false;
    if (!holder->canScriptRoot) return true;
    int32_t& state = screenShare ? m_screenShareState : m_mediaState;
    // While the chooser is open the holder stays muted, even for the check that takes its answer.
    if (state == kAsking) {
        if (screenShare) TakeScreenShareResult();
        return true;
    }
    if (state == kAllowed) return false;
    if (state == kDenied) return true;
    if (screenShare) {
        // The platform's chooser answers later (or at once, when a selection stands).
        if (!askUser) return true;
        state = kAsking;
        if (showScreenShareDialog) {
            showScreenShareDialog(ScreenShareType());
            TakeScreenShareResult();
        }
        return true;
    }
    m_store->InitDomain(m_rootDomain, m_rootDomain);
    const bool remembered = IsTrue(m_store->GetSetting(m_rootDomain, holder->https ? "alwayssecure" : "always"));
    state = kAllowed;
    if (remembered) {
        const bool allow = IsTrue(m_store->GetSetting(m_rootDomain, holder->https ? "allowsecure" : "allow"));
        state = allow ? kAllowed : kDenied;
        return !allow;
    }
    return !askUser;
}

bool PrivacyManager::PeekMediaAccess(const PrivacyRequester* holder, bool screenShare) {
    // A screen check that may not ask decides nothing but the chooser's own answer.
    if (screenShare || holder == nullptr || m_mediaState != kUndecided)
        return CheckMediaAccess(holder, false, screenShare);
    if (m_admin.avHardwareDisable && !Listed(m_admin.avHardwareEnabledDomains, holder->host)) return true;
    if (holder->isSystem) return false;
    if (!holder->canScriptRoot) return true;
    m_store->InitDomain(m_rootDomain, m_rootDomain);
    if (!IsTrue(m_store->GetSetting(m_rootDomain, holder->https ? "alwayssecure" : "always"))) return false;
    return !IsTrue(m_store->GetSetting(m_rootDomain, holder->https ? "allowsecure" : "allow"));
}

void PrivacyManager::TakeScreenShareResult() {
    if (m_screenShareState != kAsking || !takeScreenShareResult) return;
    int32_t result = kDenied;
    std::string type;
    if (!takeScreenShareResult(&result, &type)) return;
    m_screenShareState = result == kAllowed ? kAllowed : kDenied;
    if (!type.empty()) SetScreenShareType(type);
    TellDecision(true);
}

void PrivacyManager::SetMediaState(int32_t state) {
    const bool changed = state != m_mediaState;
    m_mediaState = state;
    if (changed) TellDecision(false);
}

void PrivacyManager::RefuseScreenShare() {
    if (m_screenShareState == kDenied) return;
    m_screenShareState = kDenied;
    TellDecision(true);
}

void PrivacyManager::TellDecision(bool screenShare) {
    for (const auto& listener : m_decisionListeners) listener(screenShare);
}

bool PrivacyManager::ScreenShareAllowed(const std::string& host) const {
    return !m_admin.screenShareDisable || Listed(m_admin.screenShareEnabledDomains, host);
}

void PrivacyManager::SetScreenShareType(const std::string& name) {
    m_store->InitDomain(m_rootDomain, m_rootDomain);
    m_store->SetSetting(m_rootDomain, "screenShareType", SolValue::String(name), true);
}

std::string PrivacyManager::ScreenShareType() {
    m_store->InitDomain(m_rootDomain, m_rootDomain);
    const auto value = m_store->GetSetting(m_rootDomain, "screenShareType");
    return value && value->marker == SolValue::kString && !value->text.empty() ? value->text : "fullScreen";
}

bool PrivacyManager::CheckPeerAccess(const PrivacyRequester& requester, bool askUser, bool* denied) {
    if (denied != nullptr) *denied = false;
    auto refuse = [denied] {
        if (denied != nullptr) *denied = true;
        return true;
    };
    if (requester.isSystem) {
        m_peerState = kAllowed;
        if (reportPeerDecision) reportPeerDecision(true);
        return false;
    }
    if (m_admin.rtmfpGroupsDisable || GetBoolSetting("disallowP2PUplink")) return refuse();
    if (!requester.canScriptRoot) return refuse();
    if (m_peerState == kAllowed) return false;
    if (m_peerState == kDenied) return refuse();
    if (m_peerState == kAsking) return true;
    m_store->InitDomain(m_rootDomain, m_rootDomain);
    const auto always = m_store->GetSetting(m_rootDomain, "p2palways");
    if (IsDefined(always) && IsTrue(always)) {
        const auto allow = m_store->GetSetting(m_rootDomain, "p2pallow");
        if (!IsDefined(allow)) {
            m_peerState = kAllowed;
            return false;
        }
        m_peerState = IsTrue(allow) ? kAllowed : kDenied;
        return IsTrue(allow) ? false : refuse();
    }
    if (askUser) {
        m_peerState = kAsking;
        PrivacyRequest request;
        request.kind = PrivacyRequest::kPeer;
        request.domain = m_rootDomain;
        m_requests.push_back(std::move(request));
    }
    return true;
}

void PrivacyManager::LoadTrust() {
    if (m_trustLoaded) return;
    m_trustLoaded = true;
    m_store->SetDefaults();
    const auto paths = m_store->GetSetting({}, "trustedPaths");
    if (!paths || paths->marker != SolValue::kObject) {
        PlayerTrace("DoReadLocalTrustConfig cannot find SETTING_TRUSTED_PATHS setting?!");
        return;
    }
    for (const auto& [name, value] : paths->members)
        if (value && value->marker == SolValue::kString && !value->text.empty())
            m_trustedPaths.push_back(NormalizePath(value->text));
    if (IsTrue(m_store->GetSetting({}, "crossdomainAlways")))
        m_crossDomainDecision = (IsTrue(m_store->GetSetting({}, "crossdomainAllow")) ? 1 : 0) | 2;
}

int32_t PrivacyManager::IsTrustedPath(const std::string& path) {
    LoadTrust();
    const std::string normal = NormalizePath(path);
    for (const std::string& trusted : m_trustedPaths) {
        if (normal == trusted) return 3;
        if (normal.size() > trusted.size() && normal.compare(0, trusted.size(), trusted) == 0 &&
            (normal[trusted.size()] == '/' || trusted == "/"))
            return 3;
    }
    return 0;
}

int32_t PrivacyManager::GetCrossDomainDecision() {
    LoadTrust();
    return m_crossDomainDecision;
}

bool PrivacyManager::GetBoolSetting(const std::string& name) {
    m_store->SetDefaults();
    return IsTrue(m_store->GetSetting({}, name));
}

double PrivacyManager::GetNumberSetting(const std::string& name) {
    m_store->SetDefaults();
    const auto value = m_store->GetSetting({}, name);
    return value && value->marker == SolValue::kNumber ? value->number : 0;
}

void PrivacyManager::SetSetting(const std::string& name, std::shared_ptr<SolValue> value) {
    m_store->SetSetting({}, name, std::move(value), true);
}

bool PrivacyManager::TakeRequest(int32_t kind, PrivacyRequest* request) {
    for (auto it = m_requests.begin(); it != m_requests.end(); ++it) {
        if (it->kind != kind) continue;
        *request = std::move(*it);
        m_requests.erase(it);
        return true;
    }
    return false;
}
