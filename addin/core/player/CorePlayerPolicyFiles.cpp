// The player's cross-domain policy files: one manager per player whose URL files the player
// fetches itself over http(s) or ftp (HttpFetch, stepped by the frame step without a thread of its own) and hands back
// with the final response's URL and headers, so that the meta-policy headers and content types
// count. Data loads that the sandbox rules leave undecided wait here for their target's files.
#include <memory>
#include <string>
#include <vector>

#include "core/CorePlayer/CorePlayer.h"
#include "core/Security/SecurityContext.h"
#include "core/SecurityPolicy/PolicyFileManager.h"
#include "core/URLRequest.h"
#include "core/player/HttpFetch.h"
#include "core/player/PlayerHooks.h"
#include "platform/PlayerTrace.h"

class CorePlayer::PlayerPolicyFiles : public PolicyFileFetcher {
public:
    explicit PlayerPolicyFiles(CorePlayer* player) : manager(*this, [player] { return player->GetTime(); }) {
        manager.SetTraceSink([player](const std::string& line) {
            if (player->securityTrace) PlayerTrace("%s", line.c_str());
        });
    }

    void Fetch(const std::string& url) override {
        Load load{std::make_unique<HttpFetch>(url, kMovieLoadStallSeconds, kMaxPolicyFileBytes), {}};
        // An ftp server's master file too; anything else fails at the next step.
        load.fetch->AllowFtp();
        load.fetch->Start();
        loads.push_back(std::move(load));
    }

    // Steps the fetches under way and hands the finished ones to the manager, which may run
    // completions (and so script) that ask for more files.
    void Step(int32_t waitMs) {
        manager.Service();
        std::vector<Load> finished;
        bool waited = waitMs <= 0;
        for (auto it = loads.begin(); it != loads.end();) {
            HttpFetch& fetch = *it->fetch;
            fetch.Step(waited ? 0 : waitMs);
            waited = true;
            const std::vector<uint8_t> data = fetch.TakeData();
            it->body.append(data.begin(), data.end());
            if (fetch.done()) {
                finished.push_back(std::move(*it));
                it = loads.erase(it);
            } else {
                ++it;
            }
        }
        for (const Load& load : finished) {
            const HttpFetch& fetch = *load.fetch;
            manager.ReceiveUrlPolicyFile(fetch.url(), fetch.responseUrl(), fetch.failure() == HttpFetch::Failure::kNone,
                                         load.body.c_str(), fetch.responseHeaders().c_str());
        }
    }

    bool Pending() const {
        if (!loads.empty() || manager.SocketLoadsPending()) return true;
        for (const auto& [url, state] : manager.Files())
            if (state == PolicyFile::kCreated) return true;
        return false;
    }

    // A policy file is a short document; a larger answer is no policy of any server.
    static constexpr int64_t kMaxPolicyFileBytes = int64_t{1} << 20;

    struct Load {
        std::unique_ptr<HttpFetch> fetch;
        std::string body;
    };
    PolicyFileManager manager;
    std::vector<Load> loads;
};

void InstallRequestCheckHook() {
    CorePlayer::s_hooks.checkRequestNow = [](CorePlayer* player, const SecurityContext* requestor, const char* url) {
        return player->CheckRequestNow(requestor, url);
    };
}

PolicyFileManager* CorePlayer::PolicyFiles() {
    if (m_policyFilesOverride != nullptr) return m_policyFilesOverride;
    if (tornDown) return nullptr;
    if (policyFiles == nullptr) {
        policyFiles = new PlayerPolicyFiles(this);
        m_releasePolicyFiles = [](CorePlayer* player) { player->ReleasePolicyFiles(); };
    }
    return &policyFiles->manager;
}

bool CorePlayer::LoadPolicyFile(const std::string& url, SecurityContext* requestor) {
    PolicyFileManager* files = PolicyFiles();
    // Script names the file: it is fetched only where the content may open the URL at all. A
    // socket policy is only noted: it is read when a socket to its host is checked.
    const bool socketPolicy = url.rfind("xmlsocket://", 0) == 0;
    if (files == nullptr || requestor == nullptr ||
        (!socketPolicy && CheckRequestURL(url.c_str(), requestor, kCheckDataLoad) != kURLAllowed))
        return false;
    files->LoadPolicyFile(url);
    return true;
}

int32_t CorePlayer::CheckRequestNow(const SecurityContext* requestor, const char* url) {
    if (requestor == nullptr || url == nullptr) return kCheckNowRefused;
    const int32_t verdict = DataAccessVerdict(requestor, url, 1);
    if (verdict != kAccessNeedsPolicy) {
        if (verdict != kAccessAllowed) TraceBlockedRequest(url, requestor->GetURL());
        return verdict == kAccessAllowed ? kCheckNowAllowed : kCheckNowRefused;
    }
    PolicyFileManager* files = PolicyFiles();
    if (files == nullptr) return kCheckNowRefused;
    int32_t result = 0;
    auto check = std::make_unique<SecurityCheckRequest>();
    check->requestorUrl = requestor->GetUrl();
    check->targetUrl = url;
    check->localWithNetwork = requestor->GetSandboxType() == SecurityContext::kLocalWithNetwork;
    check->isSynchronous = true;
    check->syncResult = &result;
    check->completion = [&result](bool allowed) { result = allowed ? kCheckNowAllowed : kCheckNowRefused; };
    files->CheckRequest(std::move(check));
    if (result == 0) {
        ZORVEL_ASSERT_FAILED();
        return kCheckNowRefused;
    }
    return result;
}

bool CorePlayer::StepPolicyFiles(int32_t waitMs) {
    if (policyFiles == nullptr || tornDown) return false;
    policyFiles->Step(waitMs);
    return policyFiles != nullptr && policyFiles->Pending();
}

bool CorePlayer::PolicyFileLoadsPending() const { return policyFiles != nullptr && policyFiles->Pending(); }

void CorePlayer::ReleasePolicyFiles() {
    // The media engine's bridge loads these files' engine requests and leaves them as it goes:
    // it goes first, as at shutdown.
    if (policyFiles != nullptr) m_mediaEngine.reset();
    // Requests still waiting are dropped without completion: their records go with them.
    PlayerPolicyFiles* files = policyFiles;
    policyFiles = nullptr;
    delete files;
}
