// navigateToURL: a page opened in a browser window by the player's request queue, after the
// networking, header, URL and scripting checks; sendToURL: a request whose answer nobody reads,
// after the header and URL checks. Both carry the request's body or query data and its headers.
#include <cstdint>
#include <cstring>
#include <string>
#include <strings.h>

#include "core/CorePlayer/CorePlayer.h"
#include "core/Security/SecurityContext.h"
#include "core/URLRequest.h"
#include "vm/core/String.h"
#include "vm/core/StringUtf8Buffer.h"
#include "vm/core/Toplevel.h"
#include "zvmglue/host/HostCommandPolicy.h"
#include "zvmglue/host/PlayerToplevel.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/medianet/LoaderRequest.h"
#include "zvmglue/medianet/SendOnlyRequests.h"
#include "zvmglueNatives.h"

namespace {

constexpr int32_t kNoRunningCode = 2000;
constexpr int32_t kNetworkingOff = 2146;
constexpr int32_t kDigestRequest = 2042;
constexpr int32_t kRequestRefused = 2026;
constexpr int32_t kScriptFunctionURL = 2157;
constexpr int32_t kScriptURLRefused = 2051;
constexpr const char kHostCommandPrefix[] = "FSCommand:";
constexpr int32_t kContentTypeRefused = 3769;
constexpr int32_t kHeaderRefused = 2096;
constexpr char kDefaultWindow[] = "_blank";

// The request's url and digest checked; the url's text.
String* RequestURL(ZvmCore* core, PlayerToplevel* top, ThunkAtom request) {
    const Atom self = static_cast<Atom>(request);
    if (atomIsNull(self) || self == kUndefinedAtom) top->CheckNullArgument(kNullAtom, "request");
    const Atom url = top->getPublicProperty(self, core->internConstantString("url"));
    const Atom digest = top->getPublicProperty(self, core->internConstantString("digest"));
    if (!atomIsNull(digest) && digest != kUndefinedAtom)
        top->throwErrorOfClass(Toplevel::kIOErrorClassIndex, kDigestRequest);
    if (atomIsNull(url) || url == kUndefinedAtom) top->CheckNullArgument(kNullAtom, "url");
    return core->string(url);
}

// The body and headers the request sends (script's urlRequestParts), checked: a content type
// outside printable ASCII raises SecurityError 3769, a header script may not send (or one whose
// value would break the header block) ArgumentError 2096.
void ReadCheckedParts(ZvmCore* core, PlayerToplevel* top, ScriptObject* partsObject, LoaderRequestParts* out,
                      const SecurityContext* caller) {
    ArrayObject* parts = partsObject != nullptr ? reinterpret_cast<ZvmObject*>(partsObject)->asArrayObject() : nullptr;
    if (RequestContentTypeRefused(parts))
        top->throwErrorOfClass(Toplevel::kSecurityErrorClassIndex, kContentTypeRefused);
    const RequestHeaderPolicy* policy = HeaderPolicyOf(caller);
    if (String* refused = RefusedRequestHeader(core, parts, policy)) top->throwArgumentError(kHeaderRefused, refused);
    ReadRequestParts(parts, out, policy);
}

// What the checks that need no script decided: 0 when the request was queued.
int32_t QueueNavigation(CorePlayer* player, SecurityContext* context, String* url, String* window,
                        const LoaderRequestParts& parts) {
    const StringUtf8Buffer text(url);
    const int32_t verdict = player->CheckRequestURL(text.c_str(), context, CorePlayer::kCheckNavigation);
    if (verdict != CorePlayer::kURLAllowed) return RequestRefusalError(verdict);
    const char* start = text.c_str();
    while (*start == ' ' || *start == '\t' || *start == '\n' || *start == '\r') ++start;
    if (strncasecmp(start, "asfunction:", std::strlen("asfunction:")) == 0) return kScriptFunctionURL;
    // Host commands go to the platform player as fscommand sends them; no page here lets the
    // movie script it otherwise.
    const bool hostCommand = strncasecmp(start, kHostCommandPrefix, std::strlen(kHostCommandPrefix)) == 0;
    if (hostCommand && !FSCommandAllowed(player, context, start + std::strlen(kHostCommandPrefix)))
        return kScriptURLRefused;
    if (!hostCommand && CorePlayer::IsScriptURL(start)) return kScriptURLRefused;
    const StringUtf8Buffer windowText(window);
    auto* request = new URLRequest;
    request->url = parts.post ? std::string(text.c_str()) : WithQuery(text.c_str(), parts.data);
    if (parts.post) request->postData = parts.data;
    request->hasHeaders = !parts.headerLines.empty();
    request->headers = parts.headerLines;
    request->hasTarget = true;
    request->target = hostCommand ? "" : window != nullptr ? windowText.c_str() : kDefaultWindow;
    request->requestorContext = context;
    request->userInitiated = player->IsUserActionAllowed();
    // A request the queue refuses is released by it.
    return player->QueueURLRequest(request) ? 0 : kRequestRefused;
}

}  // namespace

namespace zvmglue {

void PlayerGlobals_navigateToURL(ZvmCore* core, ScriptObject*, ThunkAtom request, String* window,
                                 ScriptObject* partsObject) {
    PlayerZvmCore* host = PlayerCoreOf(core);
    PlayerToplevel* top = host->toplevel();
    SecurityContext* context = host->contentSecurityContext();
    if (context == nullptr) top->throwErrorOfClass(Toplevel::kSecurityErrorClassIndex, kNoRunningCode);
    const Atom self = static_cast<Atom>(request);
    if (atomIsNull(self) || self == kUndefinedAtom) top->CheckNullArgument(kNullAtom, "request");
    CorePlayer* player = host->player();
    if (player == nullptr) return;
    if (player->GetAllowNetworking() != 0) top->throwErrorOfClass(Toplevel::kSecurityErrorClassIndex, kNetworkingOff);
    String* url = RequestURL(core, top, request);
    LoaderRequestParts parts;
    ReadCheckedParts(core, top, partsObject, &parts, context);
    const int32_t error = QueueNavigation(player, context, url, window, parts);
    if (error == kRequestRefused) top->throwErrorOfClass(Toplevel::kIOErrorClassIndex, error);
    if (error != 0) top->throwErrorOfClass(Toplevel::kSecurityErrorClassIndex, error);
}

void PlayerGlobals_sendToURL(ZvmCore* core, ScriptObject*, ThunkAtom request, ScriptObject* partsObject) {
    PlayerZvmCore* host = PlayerCoreOf(core);
    PlayerToplevel* top = host->toplevel();
    String* url = RequestURL(core, top, request);
    SecurityContext* context = host->contentSecurityContext();
    if (context == nullptr) top->throwErrorOfClass(Toplevel::kSecurityErrorClassIndex, kNoRunningCode);
    LoaderRequestParts sent;
    ReadCheckedParts(core, top, partsObject, &sent, context);
    CorePlayer* player = host->player();
    if (player == nullptr) return;
    const StringUtf8Buffer text(url);
    const int32_t verdict = player->CheckRequestURL(text.c_str(), context, CorePlayer::kCheckDataLoad);
    if (verdict != CorePlayer::kURLAllowed)
        top->throwErrorOfClass(Toplevel::kSecurityErrorClassIndex, RequestRefusalError(verdict));
    // Content marked for the media engine's network sends on it. The player fetches http(s)
    // only: another scheme has no server to send to here.
    SendOnlyRequests& requests = SendOnlyRequestsOf(host);
    const bool started = context->useEngineNetwork ? requests.SendThroughEngine(host->player(), text.c_str(), sent)
                                                   : requests.Send(text.c_str(), sent);
    if (!started) top->throwErrorOfClass(Toplevel::kIOErrorClassIndex, kRequestRefused);
}

}  // namespace zvmglue
