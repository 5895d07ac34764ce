// The player's URL request queue: one request per target object or target per frame where the
// content's version says so, run once per frame through the request checks.
#include <cstring>
#include <memory>
#include <utility>

#include "core/CorePlayer/CorePlayer.h"
#include "core/RuntimeLog.h"
#include "core/Security/SecurityContext.h"
#include "core/SecurityPolicy/PolicyFileManager.h"
#include "core/URLRequest.h"
#include "core/ZorvelString.h"
#include "platform/PlayerTrace.h"
#include "vm/memory/PlayerTelemetry.h"

namespace {

constexpr int32_t kReplaceObjectVersion = 7;
constexpr int32_t kReplaceTargetVersion = 8;
constexpr int32_t kReplaceTargetFlags = 64;
// Older content's connections hear nothing of a refused call.
constexpr int32_t kProhibitedCallVersion = 7;
constexpr int32_t kDataLoadBits = 0x7804;
constexpr int32_t kLoadIntoBits = 0xB0060;
constexpr const char kScriptFunctionPrefix[] = "asfunction:";
constexpr const char kHostCommandPrefix[] = "fscommand:";
constexpr const char kRequestsSpan[] = ".network.dourlrequests";

bool ReplacesByObjectFlags(int32_t flags) { return flags == 0x800 || flags == 0x1000 || flags == 0x4000; }

// The "Content-Type" header of the request's header text names a multipart body.
bool IsMultipartPost(const std::string& headers) {
    const std::string text = LowerAscii(headers);
    for (size_t at = text.find("content-type"); at != std::string::npos; at = text.find("content-type", at + 1)) {
        if (at != 0 && text[at - 1] != '\n') continue;
        size_t value = text.find_first_not_of(" \t", at + 12);
        if (value == std::string::npos || text[value] != ':') continue;
        const size_t end = text.find_first_of("\r\n", value);
        if (text.substr(value, end - value).find("multipart") != std::string::npos) return true;
    }
    return false;
}

// The record takes the old one's place in the queue; the old one is released.
void ReplaceInPlace(CorePlayer* player, URLRequest* previous, URLRequest* old, URLRequest* request) {
    request->next = old->next;
    if (previous == nullptr)
        player->urlRequestHead = request;
    else
        previous->next = request;
    if (player->urlRequestTail == old) player->urlRequestTail = request;
    old->Release();
}

}  // namespace

bool CorePlayer::QueueURLRequest(URLRequest* request) {
    if (request == nullptr) return false;
    if (request->hasHeaders && request->headers.size() >= URLRequest::kMaxHeaderBytes) {
        request->Release();
        return false;
    }
    if (LocalFileReadDisabled(request->requestorContext)) {
        ParsedURL parsed;
        if (ResolveURL(request->url.c_str(), &parsed) && parsed.kind == ParsedURL::kFile) {
            request->Release();
            return false;
        }
    }
    // Inside code that acts for other content (a legacy global object's), the request runs on
    // behalf of that content: a load into a target then goes in its name, not the target's.
    SecurityContext* acting = GetActingContext();
    if (request->ownerContext == nullptr && acting != nullptr && acting != request->requestorContext)
        request->ownerContext = acting;
    const int32_t version = tornDown ? 0 : GetCurrentDwzVersion();
    request->next = nullptr;
    if (request->targetObject != nullptr &&
        (version > kReplaceObjectVersion || ReplacesByObjectFlags(request->flags))) {
        URLRequest* previous = nullptr;
        for (URLRequest* queued = urlRequestHead; queued != nullptr; previous = queued, queued = queued->next) {
            if (queued->targetObject != request->targetObject) continue;
            ReplaceInPlace(this, previous, queued, request);
            return true;
        }
    }
    if (request->hasTarget && TargetContext(request) != request->requestorContext &&
        (version > kReplaceTargetVersion || request->flags == kReplaceTargetFlags)) {
        URLRequest* previous = nullptr;
        for (URLRequest* queued = urlRequestHead; queued != nullptr; previous = queued, queued = queued->next) {
            if (!queued->hasTarget || queued->target != request->target) continue;
            ReplaceInPlace(this, previous, queued, request);
            return true;
        }
    }
    if (urlRequestTail == nullptr)
        urlRequestHead = request;
    else
        urlRequestTail->next = request;
    urlRequestTail = request;
    return true;
}

void CorePlayer::DoURLRequests(int32_t cancelAll) {
    // No span object: its destructor would not run if a heap failure jumps out of a script call.
    zvm::PlayerTelemetry* session = telemetry != nullptr && telemetry->active ? telemetry : nullptr;
    const uint64_t spanStart = session != nullptr ? session->GetTime() : 0;
    bool cancel = cancelAll != 0;
    if (!cancel && !inIntervalCallback && m_abortStatus) {
        HandleAbort();
        cancel = true;
    }
    URLRequest* request = urlRequestHead;
    urlRequestHead = urlRequestTail = nullptr;
    while (request != nullptr) {
        URLRequest* next = request->next;
        request->next = nullptr;
        urlRequestCurrent = request;
        const char* url = SkipURLSpace(request->url.c_str());
        if (cancel || request->url.empty()) {
            // An empty URL into a level or a clip unloads what is there.
            if (!cancel) UnloadMovieRequest(request);
            request->ReleaseLoaderCallback();
            request->Release();
        } else if (StartsWithIgnoringAsciiCase(url, kScriptFunctionPrefix)) {
            const bool barred = request->requestorContext != nullptr && request->requestorContext->scriptUrlBar;
            std::string call(url + sizeof kScriptFunctionPrefix - 1);
            if (request->allowScriptFunction && !barred && !call.empty()) {
                const size_t comma = call.find(',');
                const bool unrestricted = request->unrestricted;
                if (unrestricted) ++scriptCallNesting;
                if (comma == std::string::npos) {
                    CallScriptURL(request, call.c_str(), nullptr);
                } else {
                    const std::string argument = call.substr(comma + 1);
                    call.resize(comma);
                    CallScriptURL(request, call.c_str(), argument.c_str());
                }
                if (unrestricted && --scriptCallNesting < 0) scriptCallNesting = 0;
            }
            request->Release();
        } else if (StartsWithIgnoringAsciiCase(url, kHostCommandPrefix)) {
            // A host command goes to the platform, which carries it out: its producers (fscommand,
            // a navigation, a legacy getURL) decided whether the content may send it. Its
            // argument is the request's data, or a legacy getURL's target.
            const std::string& args = !request->postData.empty() ? request->postData : request->target;
            HandleFSCommand(url, args.c_str(), 0);
            request->ReleaseLoaderCallback();
            request->Release();
        } else {
            // A relative URL names a place beside its requestor's movie: it is checked, and
            // loaded, as that absolute URL.
            if (request->requestorContext != nullptr && !request->url.empty() && !ParsedURL::HasScheme(request->url)) {
                std::string absolute = MovieLoadURL(request->url, request->requestorContext->GetURL());
                if (!absolute.empty()) request->url = std::move(absolute);
            }
            SecurityContext* context = nullptr;
            const bool checkAsync = (request->flags & URLRequest::kAsyncCheck) != 0;
            if (request->hasTarget)
                context = request->targetObject != nullptr ? request->requestorContext : TargetContext(request);
            else if (request->targetObject != nullptr)
                context = request->requestorContext;
            if (!request->hasTarget && request->targetObject == nullptr) {
                request->Release();
            } else {
                int32_t kind = (request->flags & (URLRequest::kAsyncCheck | kDataLoadBits)) != 0 ? kCheckDataLoad
                                                                                                 : kCheckContentLoad;
                if (request->targetObject == nullptr && (request->flags & kLoadIntoBits) == 0 &&
                    LevelNumberOfTarget(request->target.c_str()) < 0)
                    kind = kCheckNavigation;
                if (request->forceCheckKind7) kind = kCheckForced;
                bool allowed;
                if (request->requestorContext == nullptr) {
                    PlayerTrace("URLRequest::requestorContext should never be NULL!");
                    allowed = false;
                } else {
                    allowed = CheckRequestURL(request->url.c_str(), request->requestorContext, kind) == kURLAllowed;
                }
                // No multipart parser here: a restricted multipart post is refused as one whose body
                // does not parse.
                if (allowed && !request->postData.empty() && !request->unrestricted &&
                    IsMultipartPost(request->headers)) {
                    if (securityTrace)
                        PlayerTrace("[security] Blocking insecure request for %s requested by %s\n",
                                    request->url.c_str(), request->requestorContext->GetURL());
                    allowed = false;
                }
                // Data loads read across domains only where the data-access check allows it; what it
                // leaves to the target's policy files runs (or is refused) once they are read.
                if (allowed && checkAsync && context != nullptr) {
                    const int32_t verdict =
                        DataAccessVerdict(context, request->url.c_str(), context->UsesExactDomainRules() ? 1 : 2);
                    if (verdict == kAccessNeedsPolicy && CheckDataLoadByPolicy(request, context)) {
                        request = next;
                        continue;
                    }
                    allowed = verdict == kAccessAllowed;
                    if (!allowed) TraceBlockedRequest(request->url.c_str(), context->GetURL());
                }
                if (!allowed)
                    RefuseRequest(request);
                else
                    DoSingleURLRequest(request, checkAsync,
                                       checkAsync || context == nullptr ? request->requestorContext : context);
                request->Release();
            }
        }
        request = next;
    }
    urlRequestCurrent = nullptr;
    if (session != nullptr) session->WriteSpan(kRequestsSpan, spanStart, false);
}

void CorePlayer::RefuseRequest(URLRequest* request) {
    const bool toObject = request->targetObjectKind == URLRequest::kVariablesObject ||
                          request->targetObjectKind == URLRequest::kXMLObject;
    ReportRefusedRequest(request, toObject);
    request->ReleaseLoaderCallback();
}

bool CorePlayer::CheckDataLoadByPolicy(URLRequest* request, SecurityContext* context) {
    return CheckByPolicy(request, context,
                         [this](URLRequest* waited, bool allowed) { OnRequestChecked(waited, allowed); });
}

void CorePlayer::OnRequestChecked(URLRequest* request, bool allowed) {
    if (allowed) {
        DoSingleURLRequest(request, true, request->requestorContext);
    } else {
        if (request->targetObjectKind == URLRequest::kNetConnectionObject && request->requestorContext != nullptr &&
            request->requestorContext->movieVersion >= kProhibitedCallVersion)
            ReportProhibitedCall(request);
        RefuseRequest(request);
    }
    request->Release();
}

bool CorePlayer::CheckByPolicy(URLRequest* request, SecurityContext* context,
                               std::function<void(URLRequest* request, bool allowed)> decided) {
    PolicyFileManager* files = PolicyFiles();
    if (files == nullptr) return false;
    // The record stays with the check until its verdict; one the manager drops unanswered (the
    // player goes) is released with the check.
    struct Held {
        URLRequest* request = nullptr;
        ~Held() {
            if (request != nullptr) request->Release();
        }
    };
    auto held = std::make_shared<Held>();
    held->request = request;
    auto check = std::make_unique<SecurityCheckRequest>();
    check->requestorUrl = context->GetURL() != nullptr ? context->GetURL() : "";
    check->targetUrl = request->url;
    check->localWithNetwork = context->GetSandboxType() == SecurityContext::kLocalWithNetwork;
    check->domainMatch = context->UsesExactDomainRules() ? 1 : 2;
    check->viaMediaEngine = request->viaMediaEngine;
    const uint32_t resets = movieLoadResets;
    check->completion = [this, held, resets, decided = std::move(decided)](bool allowed) {
        // What the old content asked for before a reset, or for a player going away, never runs.
        if (tornDown || m_abortStatus || resets != movieLoadResets) return;
        decided(std::exchange(held->request, nullptr), allowed);
    };
    files->CheckRequest(std::move(check));
    return true;
}

void CorePlayer::DoSingleURLRequest(URLRequest* request, bool asyncChecked, SecurityContext* context) {
    const int32_t loadKind = request->forceCheckKind7 ? kCheckForced : asyncChecked ? 1 : 2;
    ZorvelString url(request->url.c_str());
    SnipLogSecrets(url);
    PlayerTrace("DoSingleURLRequest to %s, target is %s\n", url.c_str(),
                request->hasTarget ? request->target.c_str() : "(null)");
    // Print requests never reach the network.
    if (HandlePrintURL(request->url.c_str(), request->hasTarget ? request->target.c_str() : nullptr, context)) return;
    GetURL(request, request->flags, loadKind, context);
}
