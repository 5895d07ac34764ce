#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/privacyui/SettingsStore.h"

// Who asks: the facts of a requester's security context that the decisions read.
struct PrivacyRequester {
    bool isSystem = false;      // the player's own system context
    std::string domain;         // its settings domain name ("local" for local content)
    std::string host;           // its URL's host
    bool https = false;         // its URL begins with "https:"
    bool canScriptRoot = true;  // it may script the root movie
};

// The administrator's keys that override the user.
struct PrivacyAdminSettings {
    int32_t localStorageLimit = 0;  // 1 to 5; anything else: no administrator limit
    bool avHardwareDisable = false;
    std::vector<std::string> avHardwareEnabledDomains;
    bool screenShareDisable = false;
    std::vector<std::string> screenShareEnabledDomains;
    bool rtmfpGroupsDisable = false;
};

// A question for the user, shown by the settings panels.
struct PrivacyRequest {
    static constexpr int32_t kStorage = 1;
    static constexpr int32_t kCrossDomain = 5;
    static constexpr int32_t kPeer = 7;
    int32_t kind = 0;
    std::string domain;
    int64_t bytes = 0;
    int32_t index = -1;
    std::string accessorDomain;
    std::string providerDomain;
};

// One player's privacy decisions, read from the settings store and the administrator's keys.
class PrivacyManager {
public:
    static constexpr int64_t kStorageRefused = -1;
    static constexpr int64_t kNoLimit = -2;
    // Run-time states of the camera, screen-share and peer permissions.
    enum State : int32_t { kUndecided = 0, kAsking = 1, kDenied = 2, kAllowed = 3 };

    PrivacyManager(SettingsStore* store, PrivacyAdminSettings admin, std::string rootDomain)
        : m_store(store), m_admin(std::move(admin)), m_rootDomain(std::move(rootDomain)) {}

    // Answers a pending storage question of the shared objects (request index, bytes).
    std::function<void(int32_t index, int64_t bytes)> onStorageAnswer;
    // The platform's screen-share chooser: opened with the stored dialog type; its result
    // (kAllowed or kDenied) and the type shared are taken at a later access check. Without one a
    // screen-share question stays open.
    std::function<void(const std::string& type)> showScreenShareDialog;
    std::function<bool(int32_t* result, std::string* type)> takeScreenShareResult;
    // The peer-to-peer decision for the root movie's context, handed to its groups.
    std::function<void(bool allowed)> reportPeerDecision;

    int64_t StorageLimit(const PrivacyRequester& requester);
    void RequestStorage(const PrivacyRequester& requester, int64_t bytes, int32_t requestIndex);
    // True when the holder is muted.
    bool CheckMediaAccess(const PrivacyRequester* holder, bool askUser, bool screenShare);
    // What CheckMediaAccess would answer now, asking no one and deciding nothing: a property that
    // reads it gives the same answer every time. An undecided camera answers as it would be
    // decided without a question (not muted unless a remembered refusal stands); an undecided or
    // open screen share is muted, though the chooser's answer, once it has one, is taken.
    bool PeekMediaAccess(const PrivacyRequester* holder, bool screenShare);
    // True when peer-to-peer uplink is blocked; `denied` tells a final refusal.
    bool CheckPeerAccess(const PrivacyRequester& requester, bool askUser, bool* denied);
    // 3 when trusted, else 0.
    int32_t IsTrustedPath(const std::string& path);
    int32_t GetCrossDomainDecision();

    bool GetBoolSetting(const std::string& name);
    double GetNumberSetting(const std::string& name);
    void SetSetting(const std::string& name, std::shared_ptr<SolValue> value);

    const std::vector<PrivacyRequest>& requests() const { return m_requests; }
    // Takes the oldest question of that kind off the queue (the panel that answers it).
    bool TakeRequest(int32_t kind, PrivacyRequest* request);
    int32_t mediaState() const { return m_mediaState; }
    int32_t peerState() const { return m_peerState; }
    int32_t screenShareState() const { return m_screenShareState; }
    // The screen decision back to undecided: the chooser opens at the next access check.
    void ResetScreenShareDecision() { m_screenShareState = kUndecided; }
    // The participant stopped sharing: the screen decision becomes a refusal (told to the
    // listeners when it changes) until the chooser is asked again.
    void RefuseScreenShare();
    // False when the administrator disabled screen sharing for content of that host.
    bool ScreenShareAllowed(const std::string& host) const;
    // The dialog type the chooser opens with, kept in the root domain's settings.
    void SetScreenShareType(const std::string& name);
    std::string ScreenShareType();
    // The panels' answers and their reset.
    void SetMediaState(int32_t state);
    // Told (screenShare false) when the panels change the camera and microphone decision, and
    // (true) when the screen-share chooser's answer is taken. Each listener lives as long as this
    // manager.
    void AddMediaDecisionListener(std::function<void(bool screenShare)> listener) {
        m_decisionListeners.push_back(std::move(listener));
    }
    void SetPeerState(int32_t state) { m_peerState = state; }

private:
    int64_t AdminLimit() const;
    void LoadTrust();
    void TakeScreenShareResult();

    SettingsStore* m_store;
    PrivacyAdminSettings m_admin;
    std::string m_rootDomain;
    int32_t m_mediaState = kUndecided;
    int32_t m_screenShareState = kUndecided;
    int32_t m_peerState = kUndecided;
    bool m_trustLoaded = false;
    std::vector<std::string> m_trustedPaths;
    int32_t m_crossDomainDecision = 0;
    std::vector<PrivacyRequest> m_requests;
    std::vector<std::function<void(bool screenShare)>> m_decisionListeners;
    void TellDecision(bool screenShare);
};
