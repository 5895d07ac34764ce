#include "core/sdoactions/LoadCompletions.h"

#include <memory>
#include <utility>

#include "core/CorePlayer/CorePlayer.h"
#include "core/Security/SecurityContext.h"
#include "core/SecurityPolicy/PolicyFileManager.h"
#include "core/URLRequest.h"
#include "core/sdoactions/ActionInterpreter.h"
#include "core/sdoactions/ActionPlayer.h"
#include "core/sdoactions/NativeSoundObject.h"

namespace {

// Domain matching of the policy files: exact for content that compares domains exactly; older
// content may still be allowed by the user inside its superdomain.
constexpr int32_t kMatchExact = 1;
constexpr int32_t kMatchSuperdomainOrUser = 2;

}  // namespace

void CheckLegacyPermission(ActionInterpreter* in, SecurityContext* requestor, const std::string& url,
                           const std::vector<std::string>& headerNames, PermissionDone done) {
    CheckLoadPermission(in->Player(), requestor, url, headerNames, std::move(done));
}

void CheckLoadPermission(CorePlayer* player, SecurityContext* requestor, const std::string& url,
                         const std::vector<std::string>& headerNames, PermissionDone done) {
    if (player == nullptr || requestor == nullptr) {
        done(false);
        return;
    }
    // The same domain, local-trusted and system content need no policy file, headers or not.
    const int32_t verdict =
        player->DataAccessVerdict(requestor, url.c_str(), requestor->UsesExactDomainRules() ? 1 : 2);
    if (verdict == CorePlayer::kAccessAllowed) {
        done(true);
        return;
    }
    PolicyFileManager* files = player->PolicyFiles();
    if (verdict == CorePlayer::kAccessRefused || files == nullptr ||
        !StartsWithIgnoringAsciiCase(url.c_str(), "http")) {
        player->TraceBlockedRequest(url.c_str(), requestor->GetURL());
        done(false);
        return;
    }
    auto request = std::make_unique<SecurityCheckRequest>();
    request->requestorUrl = PolicyFileManager::CanonicalUrl(requestor->GetURL());
    request->targetUrl = PolicyFileManager::CanonicalUrl(url);
    request->localWithNetwork = requestor->GetSandboxType() == SecurityContext::kLocalWithNetwork;
    request->domainMatch = requestor->UsesExactDomainRules() ? kMatchExact : kMatchSuperdomainOrUser;
    request->needsHeaders = !headerNames.empty();
    request->headerNames = headerNames;
    request->completion = std::move(done);
    files->CheckRequest(std::move(request));
}

void LoadVarsPolicyDone(ActionInterpreter* in, URLRequest* request, bool allowed) {
    if (request == nullptr) return;
    CorePlayer* player = in->Player();
    if (allowed && player != nullptr) {
        player->QueueURLRequest(request);
        return;
    }
    const void* target = request->targetObject;
    request->Release();
    auto* actionPlayer = dynamic_cast<ActionPlayer*>(player);
    if (actionPlayer != nullptr && target != nullptr) actionPlayer->CompleteLoad(target, nullptr);
}

void MovieClipLoaderPolicyDone(ActionInterpreter* in, URLRequest* request) {
    if (request == nullptr) return;
    if (in->Player() != nullptr)
        in->Player()->QueueURLRequest(request);
    else
        request->Release();
}

void SoundLoadPolicyDone(ActionInterpreter* in, const std::string& url, ScriptObject* sound, int32_t flags,
                         SecurityContext* requestor) {
    StartSoundLoad(in, url, sound, flags, requestor);
}
