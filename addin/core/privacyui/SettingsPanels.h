#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "core/PlayerHost/ProductDownloader.h"

class PrivacyManager;
class SettingsStore;

// What a panel shows: the panel movie's inputs for one request.
struct PanelInput {
    std::string scope;
    std::string domain;
    bool secure = false;
    int32_t mode = 0;
    int64_t kcurrent = -1;  // kilobytes, rounded up; -1 when the kind shows none
    int64_t krequest = -1;
    std::vector<std::string> audioDeviceList;
    std::string accessorDomain;
    std::string providerDomain;
    std::string htmlTextMessage;
    int32_t firstPanel = -1;
    // A product download's dialog: what the product launcher fills in.
    ProductDialogObject product;
};

// The stage the panels are laid out on, in pixels, with its scale.
struct PanelStage {
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;
    double scale = 1;
    bool fullScreen = false;
    // Outside full screen, the host view must accept a panel.
    bool hostAcceptsPanel = true;
};

// What shows the panels and overlays (the embedded movies on a full player; a scripted double in
// tests). Called with no lock held; an answer may come back from inside ShowPanel.
class PrivacyPanelHost {
public:
    virtual ~PrivacyPanelHost() = default;
    virtual PanelStage Stage() = 0;
    virtual void ShowPanel(const PanelInput& input) = 0;
    virtual void RemovePanel() = 0;
    virtual void ShowOverlay(int32_t variant) = 0;
    virtual void RemoveOverlay() = 0;
    virtual void OpenPage(const std::string& url) = 0;
    // Bytes the domain's shared objects use now.
    virtual int64_t DiskUsage(const std::string& domain) = 0;
};

// An answer of a panel: a string, or a boolean (the navigation confirmation); the download dialog
// answers a number (its end) or its object (start, finish or a poll, answered in place).
struct PanelAnswer {
    bool isString = true;
    std::string text;
    bool boolean = false;
    bool isNumber = false;
    int32_t number = 0;
    ProductDialogObject* product = nullptr;
    static PanelAnswer Text(std::string value) { return {true, std::move(value), false}; }
    static PanelAnswer Boolean(bool value) { return {false, {}, value}; }
    static PanelAnswer Number(int32_t value) { return {false, {}, false, true, value}; }
    static PanelAnswer Product(ProductDialogObject* object) { return {false, {}, false, false, 0, object}; }
};

// The questions for the user and the settings panel, shown one at a time from a queue: storage
// room, cross-domain access, peer-to-peer uplink, navigation confirmations, the settings panel and
// the full-screen overlays. The answers are applied to the settings and handed to their owners.
class SettingsPanels {
public:
    enum Kind : int32_t {
        kPanel = 0,
        kStorage = 1,
        kDownload = 3,
        kCrossDomain = 5,
        kOverlay = 6,
        kPeer = 7,
        kNavigation = 12,
        kLastKind = 13,
    };
    enum State : int32_t {
        kWaiting = 0,
        kShowing = 1,
        kFinished = 2,
        kPushedBack = 3,
        kOverlayWaiting = 4,
        kOverlayShowing = 5,
        kOverlayFinished = 6,
        kOverlayPushedBack = 7,
    };
    static constexpr double kPanelWidth = 215;
    static constexpr double kPanelHeight = 138;

    struct Request {
        int32_t kind = 0;
        int32_t state = kWaiting;
        int32_t value = -1;  // kind 0: the first panel; kind 6: the overlay variant
        std::string domain;  // the settings domain of the request's context
        bool secure = false;
        int64_t bytes = 0;
        int32_t requestIndex = -1;
        int32_t securityDomain = -1;
        std::string accessorDomain;
        std::string providerDomain;
        int32_t navigation = -1;
    };
    // Where the answers go.
    struct Owners {
        std::function<void(int32_t requestIndex, int64_t bytes)> storage;
        std::function<void(int32_t securityDomain, bool allowed)> crossDomain;
        std::function<void(bool allowed)> peer;
        std::function<void(int32_t navigation)> navigate;
        std::function<void(const std::string& domain)> deleteStorage;
        std::function<void()> applyDevices;
        // The product download's dialog: filled by the product launcher, which takes its answers
        // (none: declined) and tells whether the download ended.
        std::function<void(ProductDialogObject* object)> productFill;
        std::function<bool(const PanelAnswer* answer)> productAnswer;
    };

    SettingsPanels(PrivacyManager* privacy, SettingsStore* store, PrivacyPanelHost* host, Owners owners,
                   std::string rootDomain);

    bool Enqueue(Request request);
    // Replaces where the answers go.
    void SetOwners(Owners owners) { m_owners = std::move(owners); }
    const Owners& owners() const { return m_owners; }
    // Panel 4 opens the online settings manager; others queue the settings panel.
    void ShowSettings(int32_t panel, const std::string& language);
    void SelectPanel(int32_t panel);
    void ShowOverlay(int32_t variant);
    void ConfirmNavigation(const std::string& domain, bool secure, int32_t navigation);
    // Answered at once when the answer is remembered.
    void RequestCrossDomain(int32_t securityDomain, const std::string& accessorDomain,
                            const std::string& providerDomain);
    // Per tick: takes the privacy manager's new questions, removes finished requests and shows the
    // front one.
    void Pump();
    void CloseAll();
    // The front panel's answer.
    void AlertResponse(const PanelAnswer& answer);
    void AlertResponseOverlayMessage(const std::string& value);

    bool IsPanelUp() const;
    const Request* GetActiveOverlay() const;
    bool IsModal() const;
    bool CanShowUI() const;
    const std::deque<Request>& queue() const { return m_queue; }

private:
    bool PanelFits() const;
    PanelInput InputFor(const Request& request) const;
    // Applies an answer (none: declined) to the front request; true when it closes.
    bool Answer(Request& request, const PanelAnswer* answer);
    void AnswerStorage(const Request& request);

    PrivacyManager* m_privacy;
    SettingsStore* m_store;
    PrivacyPanelHost* m_host;
    Owners m_owners;
    std::string m_rootDomain;
    std::deque<Request> m_queue;
};
