#include "core/privacyui/SettingsPanels.h"

#include <cmath>

#include "core/privacyui/PrivacyManager.h"
#include "core/privacyui/SettingsStore.h"
#include "core/sharedobject/SharedObjectNames.h"
#include "platform/PlayerTrace.h"

namespace {

constexpr int32_t kOnlineSettingsPanel = 4;
constexpr int32_t kFirstOverlayVariant = 6;
constexpr int32_t kLastOverlayVariant = 8;
constexpr int32_t kStoragePanel = 1;

bool IsOverlayValue(int32_t value) { return value >= kFirstOverlayVariant && value <= kLastOverlayVariant; }

bool IsTrue(const std::shared_ptr<SolValue>& value) {
    return value && value->marker == SolValue::kBoolean && value->boolean;
}

int64_t Kilobytes(int64_t bytes) { return bytes < 0 ? 0 : (bytes + 1023) / 1024; }

PrivacyRequester RequesterOf(const std::string& domain) {
    PrivacyRequester requester;
    requester.domain = domain;
    return requester;
}

// "allow", "deny", optionally after "always_"; anything else is a deny (traced).
bool ReadDecision(const PanelAnswer* answer, bool* always) {
    *always = false;
    if (answer == nullptr || !answer->isString) return false;
    std::string text = answer->text;
    if (text.rfind("always_", 0) == 0) {
        *always = true;
        text = text.substr(7);
    }
    if (text == "allow") return true;
    if (text != "deny") ZORVEL_ASSERT_FAILED();
    return false;
}

}  // namespace

SettingsPanels::SettingsPanels(PrivacyManager* privacy, SettingsStore* store, PrivacyPanelHost* host, Owners owners,
                               std::string rootDomain)
    : m_privacy(privacy), m_store(store), m_host(host), m_owners(std::move(owners)),
      m_rootDomain(std::move(rootDomain)) {}

bool SettingsPanels::Enqueue(Request request) {
    if (request.kind > kLastKind || request.kind < 0) {
        ZORVEL_ASSERT_FAILED();
        return false;
    }
    const Request* front = m_queue.empty() ? nullptr : &m_queue.front();
    bool atFront = false;
    switch (request.kind) {
    case kPanel:
        if (front != nullptr && (front->kind == kPanel || front->kind == kDownload || front->kind == kOverlay))
            return false;
        atFront = true;
        break;
    case kStorage:
        for (const Request& queued : m_queue)
            if (queued.kind == kStorage && queued.requestIndex == request.requestIndex &&
                (queued.state == kWaiting || queued.state == kShowing))
                return false;
        break;
    case kDownload:
        if (front != nullptr && (front->kind == kDownload || front->kind == kOverlay)) return false;
        atFront = true;
        break;
    case kOverlay:
    case kNavigation: atFront = true; break;
    case kPeer:
        for (const Request& queued : m_queue)
            if (queued.kind == kPeer && queued.domain == request.domain) return false;
        break;
    default: break;
    }
    request.state = IsOverlayValue(request.value) ? kOverlayWaiting : kWaiting;
    if (!atFront) {
        m_queue.push_back(std::move(request));
        return true;
    }
    if (!m_queue.empty()) {
        Request& previous = m_queue.front();
        if (previous.state == kShowing) previous.state = kPushedBack;
        if (previous.state == kOverlayShowing) previous.state = kOverlayPushedBack;
    }
    m_queue.push_front(std::move(request));
    return true;
}

void SettingsPanels::ShowSettings(int32_t panel, const std::string& language) {
    if (panel == kOnlineSettingsPanel) {
        m_host->OpenPage(std::string("https://") + kSettingsSiteDomain + "/go/player_settings_" + language);
        return;
    }
    if (panel != -1) SelectPanel(panel);
    Request request;
    request.kind = kPanel;
    request.value = panel;
    request.domain = m_rootDomain;
    Enqueue(std::move(request));
}

void SettingsPanels::SelectPanel(int32_t panel) { m_store->SetSetting({}, "panel", SolValue::Number(panel), true); }

void SettingsPanels::ShowOverlay(int32_t variant) {
    Request request;
    request.kind = kOverlay;
    request.value = variant;
    request.domain = m_rootDomain;
    Enqueue(std::move(request));
}

void SettingsPanels::ConfirmNavigation(const std::string& domain, bool secure, int32_t navigation) {
    Request request;
    request.kind = kNavigation;
    request.value = kNavigation;
    request.domain = domain;
    request.secure = secure;
    request.navigation = navigation;
    Enqueue(std::move(request));
}

void SettingsPanels::RequestCrossDomain(int32_t securityDomain, const std::string& accessorDomain,
                                        const std::string& providerDomain) {
    m_store->SetDefaults();
    if (IsTrue(m_store->GetSetting({}, "crossdomainAlways"))) {
        if (m_owners.crossDomain)
            m_owners.crossDomain(securityDomain, IsTrue(m_store->GetSetting({}, "crossdomainAllow")));
        return;
    }
    Request request;
    request.kind = kCrossDomain;
    request.domain = accessorDomain;
    request.securityDomain = securityDomain;
    request.accessorDomain = accessorDomain;
    request.providerDomain = providerDomain;
    Enqueue(std::move(request));
}

bool SettingsPanels::PanelFits() const {
    const PanelStage stage = m_host->Stage();
    const double s = stage.scale > 0 ? stage.scale : 1;
    const double x = std::round((stage.left + (stage.right - stage.left - std::round(kPanelWidth * s)) / 2) / s);
    const double y = std::round((stage.top + (stage.bottom - stage.top - std::round(kPanelHeight * s)) / 2) / s);
    return x >= 0 && y >= 0 && (stage.fullScreen || stage.hostAcceptsPanel);
}

bool SettingsPanels::CanShowUI() const {
    return PanelFits() && !(m_queue.empty() ? false : m_queue.front().kind == kDownload);
}

bool SettingsPanels::IsPanelUp() const {
    return !m_queue.empty() && (m_queue.front().state == kWaiting || m_queue.front().state == kShowing);
}

const SettingsPanels::Request* SettingsPanels::GetActiveOverlay() const {
    if (m_queue.empty()) return nullptr;
    const Request& front = m_queue.front();
    const bool overlay =
        IsOverlayValue(front.value) && (front.state == kOverlayWaiting || front.state == kOverlayShowing);
    return overlay ? &front : nullptr;
}

bool SettingsPanels::IsModal() const {
    if (m_queue.empty()) return false;
    const Request& front = m_queue.front();
    return front.state == kShowing || (front.state == kOverlayShowing && IsOverlayValue(front.value));
}

PanelInput SettingsPanels::InputFor(const Request& request) const {
    PanelInput input;
    input.scope = SettingsStore::kScope;
    input.domain = request.domain;
    input.mode = request.kind;
    input.firstPanel = request.value;
    switch (request.kind) {
    case kPanel:
        input.secure = request.secure;
        input.kcurrent = Kilobytes(m_host->DiskUsage(request.domain));
        break;
    case kStorage:
        input.kcurrent = Kilobytes(m_host->DiskUsage(request.domain));
        input.krequest = Kilobytes(request.bytes);
        break;
    case kCrossDomain:
        input.accessorDomain = request.accessorDomain;
        input.providerDomain = request.providerDomain;
        break;
    case kPeer:
    case kNavigation: input.secure = request.secure; break;
    case kDownload:
        if (m_owners.productFill) m_owners.productFill(&input.product);
        break;
    default: break;
    }
    return input;
}

void SettingsPanels::AnswerStorage(const Request& request) {
    if (request.requestIndex != -1 && m_owners.storage) m_owners.storage(request.requestIndex, request.bytes);
}

bool SettingsPanels::Answer(Request& request, const PanelAnswer* answer) {
    switch (request.kind) {
    case kPanel: {
        if (answer == nullptr) return true;
        if (!answer->isString) return true;
        const std::string& text = answer->text;
        if (text == "ok") {
            if (m_owners.applyDevices) m_owners.applyDevices();
            return true;
        }
        if (text == "klimit") {
            const int64_t limit = m_privacy->StorageLimit(RequesterOf(request.domain));
            if (limit != PrivacyManager::kNoLimit && limit < m_host->DiskUsage(request.domain) &&
                m_owners.deleteStorage)
                m_owners.deleteStorage(request.domain);
            return false;
        }
        if (text == "allow") {
            // The panel changed the domain's camera answer: the player's state follows it.
            const bool allowed = IsTrue(m_store->GetSetting(request.domain, request.secure ? "allowsecure" : "allow"));
            m_privacy->SetMediaState(allowed ? PrivacyManager::kAllowed : PrivacyManager::kDenied);
            return false;
        }
        // The device answers keep the panel: their bindings read the settings again.
        return !(text == "defaultcamera" || text == "defaultmicrophone" || text == "echosuppression" || text == "gain");
    }
    case kStorage:
        // The panel wrote the domain's new limit before it answered.
        AnswerStorage(request);
        return true;
    case kCrossDomain: {
        bool always = false;
        const bool allowed = ReadDecision(answer, &always);
        if (always) {
            m_store->SetSetting({}, "crossdomainAlways", SolValue::Boolean(true), true);
            m_store->SetSetting({}, "crossdomainAllow", SolValue::Boolean(allowed), true);
        }
        if (m_owners.crossDomain) m_owners.crossDomain(request.securityDomain, allowed);
        return true;
    }
    case kPeer: {
        bool always = false;
        const bool allowed = ReadDecision(answer, &always);
        if (always) m_store->SetSetting(request.domain, "p2palways", SolValue::Boolean(true), true);
        m_store->SetSetting(request.domain, "p2pallow", SolValue::Boolean(allowed), true);
        m_privacy->SetPeerState(allowed ? PrivacyManager::kAllowed : PrivacyManager::kDenied);
        if (m_owners.peer) m_owners.peer(allowed);
        return true;
    }
    case kNavigation:
        if (answer != nullptr && !answer->isString && answer->boolean && m_owners.navigate)
            m_owners.navigate(request.navigation);
        return true;
    case kDownload:
        // The dialog stays up while the download runs; its end closes it.
        return !m_owners.productAnswer || m_owners.productAnswer(answer);
    default:
        // A kind without a handler is closed.
        ZORVEL_ASSERT_FAILED();
        return true;
    }
}

void SettingsPanels::AlertResponse(const PanelAnswer& answer) {
    if (m_queue.empty() || m_queue.front().state != kShowing) return;
    if (answer.isString && answer.text == "layout") return;
    // The owners may queue more: the front is taken by value.
    Request front = m_queue.front();
    const bool closes = Answer(front, &answer);
    if (!m_queue.empty() && m_queue.front().state == kShowing && closes) m_queue.front().state = kFinished;
}

void SettingsPanels::AlertResponseOverlayMessage(const std::string& value) {
    if (m_queue.empty() || m_queue.front().state != kOverlayShowing) return;
    if (value == "layout" || value == "cancelInteractive") return;
    if (value == "close" || value == "allowInteractive") {
        m_queue.front().state = kOverlayFinished;
        return;
    }
    ZORVEL_ASSERT_FAILED();
}

void SettingsPanels::Pump() {
    PrivacyRequest asked;
    while (m_privacy->TakeRequest(PrivacyRequest::kStorage, &asked)) {
        Request request;
        request.kind = kStorage;
        request.domain = asked.domain;
        request.bytes = asked.bytes;
        request.requestIndex = asked.index;
        Enqueue(std::move(request));
    }
    while (m_privacy->TakeRequest(PrivacyRequest::kPeer, &asked)) {
        Request request;
        request.kind = kPeer;
        request.domain = asked.domain;
        Enqueue(std::move(request));
    }
    for (auto it = m_queue.begin(); it != m_queue.end();) {
        switch (it->state) {
        case kFinished: {
            const std::string domain = it->domain;
            it = m_queue.erase(it);
            m_host->RemovePanel();
            m_store->Commit(domain);
            continue;
        }
        case kPushedBack:
            m_host->RemovePanel();
            m_store->Commit(it->domain);
            it->state = kWaiting;
            break;
        case kOverlayFinished:
            it = m_queue.erase(it);
            m_host->RemoveOverlay();
            continue;
        case kOverlayPushedBack:
            m_host->RemoveOverlay();
            it->state = kOverlayWaiting;
            break;
        default: break;
        }
        ++it;
    }
    // Storage questions whose answer is known now need no panel.
    while (!m_queue.empty() && m_queue.front().state == kWaiting && m_queue.front().kind == kStorage) {
        const Request front = m_queue.front();
        const int64_t limit = m_privacy->StorageLimit(RequesterOf(front.domain));
        if (!(limit == PrivacyManager::kStorageRefused || limit == PrivacyManager::kNoLimit || limit >= front.bytes))
            break;
        m_queue.pop_front();
        AnswerStorage(front);
    }
    if (m_queue.empty()) return;
    Request& front = m_queue.front();
    if (front.state == kOverlayWaiting) {
        front.state = kOverlayShowing;
        m_host->ShowOverlay(front.value);
        return;
    }
    if (front.state != kWaiting) return;
    // The download's own dialog is what a download request waits for: it needs only room.
    if (front.kind == kDownload ? !PanelFits() : !CanShowUI()) {
        PlayerTrace("Can't display player ui because movie too small, layers are full, or we're in private browsing "
                    "and trying to show a storage popup.\n");
        Request declined = front;
        front.state = kFinished;
        Answer(declined, nullptr);
        return;
    }
    m_store->SetDefaults();
    m_store->InitDomain(front.domain, m_rootDomain);
    front.state = kShowing;
    if (front.kind == kStorage) SelectPanel(kStoragePanel);
    const PanelInput input = InputFor(front);
    m_host->ShowPanel(input);
}

void SettingsPanels::CloseAll() {
    if (!m_queue.empty() && m_queue.front().state == kShowing) m_host->RemovePanel();
    if (!m_queue.empty() && m_queue.front().state == kOverlayShowing) m_host->RemoveOverlay();
    m_queue.clear();
    m_privacy->SetPeerState(PrivacyManager::kUndecided);
    m_privacy->SetMediaState(PrivacyManager::kUndecided);
}
