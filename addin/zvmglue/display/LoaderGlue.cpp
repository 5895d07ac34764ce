#include "zvmglue/display/LoaderGlue.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>

#include "core/CorePlayer/CorePlayer.h"
#include "core/Security/SecurityContext.h"
#include "core/Security/SecurityContextTable.h"
#include "core/SecurityPolicy/PolicyFileManager.h"
#include "core/player/CocoaURLStreamProvider.h"
#include "core/player/LoadedImage.h"
#include "core/sdisplay/DisplaySetters.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SObject.h"
#include "core/splay/ScriptPlayer.h"
#include "core/splay/ScriptThread.h"
#include "vm/core/DomainManager.h"
#include "vm/core/Exception.h"
#include "vm/core/MethodBinding.h"
#include "vm/core/Multiname.h"
#include "vm/core/Namespace.h"
#include "vm/core/String.h"
#include "vm/core/StringUtf8Buffer.h"
#include "vm/core/Toplevel.h"
#include "vm/core/builtins/ArrayObject.h"
#include "vm/core/builtins/ByteArrayData.h"
#include "vm/core/builtins/ByteArrayObject.h"
#include "vm/memory/GCRoot.h"
#include "zvmglue/display/AVLoaderGlue.h"
#include "zvmglue/display/LoadedBitmap.h"
#include "zvmglue/display/StageGlue.h"
#include "zvmglue/display/ZvmBridgeMovie.h"
#include "zvmglue/events/ScriptEvents.h"
#include "zvmglue/host/PlayerGlobalsGlue.h"
#include "zvmglue/host/PlayerToplevel.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/host/ScriptHostHooks.h"
#include "zvmglue/medianet/ApplicationDomainGlue.h"
#include "zvmglue/medianet/LoaderRequest.h"
#include "zvmglue/medianet/MedianetPackage.h"
#include "zvmglue/system/DoorGlue.h"
#include "zvmglue/system/SecurityDomainGlue.h"
#include "zvmglueNatives.h"

// One load in flight: the HTTP fetch (or the bytes of a loadBytes call) and a collector root over
// its loader. Released by the loader (its end, close, a new load); freed by the pump once no
// delivery uses it.
class LoaderURLStream {
public:
    LoaderURLStream(zvm::GC* gc, LoaderObject* owner, PlayerZvmCore* host)
        : m_owner(owner), m_host(host), m_root(gc, &m_owner, sizeof m_owner) {}
    ~LoaderURLStream() {
        delete m_fetch;
        delete m_engine;
    }
    LoaderURLStream(const LoaderURLStream&) = delete;
    LoaderURLStream& operator=(const LoaderURLStream&) = delete;

    LoaderObject* m_owner;
    PlayerZvmCore* m_host;
    zvm::GCRoot m_root;
    CocoaURLStreamProvider* m_fetch = nullptr;
    AVLoaderURLStream* m_engine = nullptr;  // in place of the fetch: the transfer on the engine's network
    std::vector<uint8_t> m_bytes;           // a loadBytes call's copy
    LoaderRequestParts m_request;           // what a load sends besides its address
    int32_t m_refusedError = 0;             // the permission check's refusal, reported instead of a fetch
    uint64_t m_serial = 0;                  // names the stream to a policy check that answers later
    bool m_waitingForPolicy = false;        // the fetch starts once the policy files answered
    int32_t m_refusalIfDenied = 0;          // the error that a refusal of the permission reports
    bool m_openReported = false;
    bool m_dead = false;
};

namespace {

constexpr int32_t kDefaultStallSeconds = 30;
uint64_t g_streamSerial = 0;  // guarded by g_streamsLock
static_assert(LoaderObject::kContentAccessAllowed == CorePlayer::kCheckNowAllowed &&
              LoaderObject::kContentAccessRefused == CorePlayer::kCheckNowRefused);
constexpr int32_t kNoStreamError = 2029;
constexpr int32_t kDigestRefusedError = 2042;
constexpr int32_t kLoadAtZeroError = 2004;
constexpr int32_t kChildrenRefusedError = 2069;
constexpr int32_t kEmptyBytesError = 2100;
constexpr int32_t kShareableBytesError = 3735;
constexpr int32_t kBytesSecurityDomainError = 2114;
constexpr int32_t kDomainAccessError = 2119;
constexpr int32_t kBytesPolicyFileError = 2115;
constexpr int32_t kURLRefusedError = 2148;
// The first content version whose JPEG loads take a deblocking filter.
constexpr int32_t kDeblockingVersion = 10;
constexpr int32_t kImportRefusedError = 2048;
// The permission check's kind of a request whose content joins the caller's security domain.
constexpr int32_t kImportRequestKind = 4;
constexpr int32_t kHeaderRefusedError = 2096;
constexpr int32_t kBodyRefusedError = 2049;
constexpr int32_t kHeadersRefusedError = 2170;
constexpr int32_t kAttachmentRefusedError = 2190;
constexpr int32_t kCodeImportRefusedError = 3226;
constexpr int32_t kDefaultDwzVersion = 10;
constexpr int32_t kTwipsPerPixel = 20;
constexpr uint32_t kAttrScriptVM = 0x08;

const EnumEntry kDecodingPolicies[] = {{"onDemand", 0}, {"onLoad", 1}, {nullptr, 0}};

std::atomic<int32_t> g_stallSeconds{kDefaultStallSeconds};
// The content movies of every host's loaders, which play with the player's frames.
struct PlayingMovie {
    PlayerZvmCore* host;
    LoadedMovie* movie;
    LoaderObject* owner;
};
std::mutex g_moviesLock;
// guarded by g_moviesLock
std::vector<PlayingMovie>& Movies() {
    static std::vector<PlayingMovie> value;
    return value;
}

void RemovePlayingMovies(const std::function<bool(const PlayingMovie&)>& which) {
    std::lock_guard<std::mutex> lock(g_moviesLock);
    Movies().erase(std::remove_if(Movies().begin(), Movies().end(), which), Movies().end());
}

// Content nodes report what they covered to the content's own list, which is never drawn: the
// stage's list, which draws them, redraws that region.
void ForwardDirtyRegion(DisplayList* content, DisplayList* stage) {
    if (content == nullptr || stage == nullptr || content == stage) return;
    stage->InvalidateRect(content->DirtyBounds());
    content->ResetDirty();
}

// Where a subtree was last drawn, for the stage to draw again once it goes.
void InvalidateDrawnSubtree(const SObject* node, DisplayList* stage) {
    for (const SObject* child = node->m_bottomChild; child != nullptr; child = child->m_above)
        InvalidateDrawnSubtree(child, stage);
    stage->InvalidateRect(node->m_devBounds);
}

// The host of a movie that plays, or null (not playing yet, or its host went).
PlayerZvmCore* HostOfPlayingMovie(LoadedMovie* movie) {
    std::lock_guard<std::mutex> lock(g_moviesLock);
    for (const PlayingMovie& entry : Movies())
        if (entry.movie == movie) return entry.host;
    return nullptr;
}

bool IsPlaying(LoadedMovie* movie) {
    std::lock_guard<std::mutex> lock(g_moviesLock);
    return std::any_of(Movies().begin(), Movies().end(),
                       [movie](const PlayingMovie& entry) { return entry.movie == movie; });
}
std::mutex g_streamsLock;
// guarded by g_streamsLock
std::vector<LoaderURLStream*>& Streams() {
    static std::vector<LoaderURLStream*> value;
    return value;
}
thread_local int32_t t_delivering = 0;

void FreeDeadStreams(PlayerZvmCore* host) {
    std::vector<LoaderURLStream*> dead;
    {
        std::lock_guard<std::mutex> lock(g_streamsLock);
        auto keep = std::stable_partition(Streams().begin(), Streams().end(), [host](LoaderURLStream* stream) {
            return !(stream->m_dead && (host == nullptr || stream->m_host == host));
        });
        dead.assign(keep, Streams().end());
        Streams().erase(keep, Streams().end());
    }
    for (LoaderURLStream* stream : dead) delete stream;
}

bool IsImageKind(int32_t kind) {
    return kind == kContentJpeg || kind == kContentPng || kind == kContentGif || kind == kContentJpegXr ||
           kind == kContentTexture;
}

const char* MimeTypeOf(int32_t kind) {
    switch (kind) {
    case kContentMovie: return "application/x-drosk-zorvel";
    case kContentJpeg: return "image/jpeg";
    case kContentPng: return "image/png";
    case kContentGif: return "image/gif";
    case kContentJpegXr: return "image/jpegxr";
    case kContentTexture: return "image/quartex";
    default: return nullptr;
    }
}

void DeliverStream(LoaderURLStream* stream) {
    LoaderObject* owner = stream->m_owner;
    if (owner == nullptr || stream->m_dead || stream->m_waitingForPolicy) return;
    if (stream->m_refusedError != 0) {
        owner->OnSecurityRefused(stream->m_refusedError);
        return;
    }
    if (stream->m_engine != nullptr) {
        stream->m_engine->Deliver(owner, &stream->m_openReported, &stream->m_dead);
        return;
    }
    if (stream->m_fetch == nullptr) {
        // A loadBytes call: the whole content at once, no response to open.
        std::vector<uint8_t> bytes;
        bytes.swap(stream->m_bytes);
        if (!owner->OnData(bytes.data(), bytes.size()) || stream->m_dead) return;
        owner->OnComplete();
        return;
    }
    CocoaURLStreamProvider* fetch = stream->m_fetch;
    if (fetch->opened() && !stream->m_openReported) {
        stream->m_openReported = true;
        const std::string& headers = fetch->responseHeaders();
        owner->SetOfferedAsDownload(zvmglue::IsAttachmentResponse(headers.data(), headers.size()));
        owner->OnOpen(fetch->declaredLength());
        if (stream->m_dead) return;
    }
    std::vector<uint8_t> data = fetch->TakeData();
    if (!data.empty() && (!owner->OnData(data.data(), data.size()) || stream->m_dead)) return;
    if (!fetch->done()) return;
    if (fetch->failure() == CocoaURLStreamProvider::Failure::kNone) {
        owner->OnComplete();
    } else {
        owner->OnFailed(stream->m_openReported ? LoaderObject::kNeverCompletedError : LoaderObject::kNeverOpenedError,
                        fetch->status(), fetch->local() ? fetch->failureText() : std::string());
    }
}

}  // namespace

void SetLoaderStallTimeout(int32_t seconds) { g_stallSeconds.store(seconds > 0 ? seconds : kDefaultStallSeconds); }

int32_t DeliverLoaderNotices(PlayerZvmCore* host, int32_t waitMs) {
    std::vector<LoaderURLStream*> mine;
    {
        std::lock_guard<std::mutex> lock(g_streamsLock);
        for (LoaderURLStream* stream : Streams()) {
            if (stream->m_host == host && !stream->m_dead) mine.push_back(stream);
        }
    }
    bool news = false;
    bool waiting = false;
    for (LoaderURLStream* stream : mine) {
        if (stream->m_waitingForPolicy) {
            waiting = true;
            continue;
        }
        if (stream->m_engine != nullptr && stream->m_refusedError == 0) {
            news = news || stream->m_engine->HasNews();
            continue;
        }
        if (stream->m_fetch == nullptr || stream->m_refusedError != 0) {
            news = true;
            continue;
        }
        stream->m_fetch->Step(0);
        news = news || stream->m_fetch->done() || stream->m_fetch->opened() != stream->m_openReported;
    }
    // Policy files the loads wait for are read by the player's own loader; their answers start
    // the fetches (see StartAfterPolicy).
    if (waiting && host->player() != nullptr) host->player()->StepPolicyFiles(news ? 0 : waitMs);
    if (!news && !waiting && waitMs > 0 && !mine.empty()) {
        if (mine.front()->m_fetch != nullptr)
            mine.front()->m_fetch->Step(waitMs);
        else if (mine.front()->m_engine != nullptr)
            mine.front()->m_engine->Wait(waitMs);
    }
    ++t_delivering;
    for (LoaderURLStream* stream : mine) {
        PlayerZvmCore::Guarded(
            host, [&] { DeliverStream(stream); },
            [&](Exception* exception) { host->ReportUncaughtError(exception, host->toplevel()); });
    }
    --t_delivering;
    FreeDeadStreams(host);
    int32_t running = 0;
    std::lock_guard<std::mutex> lock(g_streamsLock);
    for (LoaderURLStream* stream : Streams()) {
        if (stream->m_host == host && !stream->m_dead) ++running;
    }
    return running;
}

void AdvanceLoadedMovies(PlayerZvmCore* host) {
    std::vector<PlayingMovie> mine;
    {
        std::lock_guard<std::mutex> lock(g_moviesLock);
        for (const PlayingMovie& entry : Movies()) {
            if (entry.host == host) mine.push_back(entry);
        }
    }
    CorePlayer* player = host->player();
    DisplayList* stage = player != nullptr ? player->GetDisplayList() : nullptr;
    // A movie dropped by what an earlier one did is not stepped.
    for (const PlayingMovie& entry : mine) {
        if (!IsPlaying(entry.movie)) continue;
        // A loader nothing else holds is not collected (taking its movie) during its step.
        LoaderObject* owner = entry.owner;
        zvm::GCRoot hold(host->gc(), &owner, sizeof owner);
        entry.movie->AdvanceFrame();
        ForwardDirtyRegion(entry.movie->GetDisplayList(), stage);
    }
}

void ShowLoadedContentChanges(PlayerZvmCore* host) {
    CorePlayer* player = host->player();
    DisplayList* stage = player != nullptr ? player->GetDisplayList() : nullptr;
    std::lock_guard<std::mutex> lock(g_moviesLock);
    for (const PlayingMovie& entry : Movies()) {
        if (entry.host == host) ForwardDirtyRegion(entry.movie->GetDisplayList(), stage);
    }
}

void TeardownLoaderStreams(PlayerZvmCore* host) {
    RemovePlayingMovies([host](const PlayingMovie& entry) { return entry.host == host; });
    std::vector<LoaderURLStream*> mine;
    {
        std::lock_guard<std::mutex> lock(g_streamsLock);
        auto keep = std::stable_partition(Streams().begin(), Streams().end(),
                                          [host](LoaderURLStream* stream) { return stream->m_host != host; });
        mine.assign(keep, Streams().end());
        Streams().erase(keep, Streams().end());
    }
    for (LoaderURLStream* stream : mine) {
        if (stream->m_owner != nullptr) stream->m_owner->ForgetStream();
        delete stream;
    }
}

// ---- LoadedMovie.

void LoadedMovie::BindRoot(DisplayList* display, SObject* root) {
    m_display = display;
    m_rootObject = root;
    root->m_thread = this;
}

void LoadedMovie::ContentReady(DisplayObject* root) { m_loader->OnContentReady(root); }

// ---- LoaderObject.

LoaderObject::LoaderObject(VTable* vtable, ZvmObject* delegate) : ContainerObject(vtable, delegate) {}

LoaderObject::~LoaderObject() {
    ReleaseStream();
    DropContentMovie(false);
    delete m_received;
    m_received = nullptr;
    delete m_file;
    m_file = nullptr;
    delete m_responseUrl;
    m_responseUrl = nullptr;
    m_content = nullptr;
    m_info = nullptr;
    m_url = nullptr;
}

void LoaderObject::Init() {
    ClassClosure* cls = PlayerCoreOf(core())->GetPlayerClass(zvmglue::kLoaderInfoClassId);
    auto* info = static_cast<LoaderInfoObject*>(cls->instanceProc()(cls));
    info->SetLoader(this);
    m_info = info;
    m_ownerContext = PlayerCoreOf(core())->contentSecurityContext();
}

LoaderInfoObject* LoaderObject::info() const { return static_cast<LoaderInfoObject*>(m_info.get()); }

DisplayObject* LoaderObject::content() const { return static_cast<DisplayObject*>(m_content.get()); }

bool LoaderObject::ContentReadable() const {
    return m_fromBytes || m_contentKind == kContentMovie || m_contentAccess == kContentAccessAllowed;
}

SecurityContext* ContextOfRunningCode(PlayerZvmCore* host) { return host->RunningCodeSecurityContext(); }

SecurityContext* ContextOfCode(PlayerZvmCore* host, const ExecContext* code) {
    return host->SecurityContextOfCode(code);
}

void ThrowContentAccessRefused(PlayerZvmCore* host, LoaderObject* loader, const char* operation, int32_t verdict) {
    ZvmCore* core = host;
    const SecurityContext* caller = ContextOfRunningCode(host);
    String* url = loader->url() != nullptr ? loader->url() : core->newStringUTF8("unknown URL");
    host->toplevel()->throwErrorOfClass(
        Toplevel::kSecurityErrorClassIndex, RequestRefusalError(verdict), core->newStringUTF8(operation),
        core->newStringUTF8(caller != nullptr && caller->GetURL() != nullptr ? caller->GetURL() : ""), url);
}

void LoaderObject::SetPolicy(String* policy) {
    if (policy == nullptr) return;
    m_policy = PlayerToplevelOf(toplevel())->StringToEnum(kDecodingPolicies, policy);
}

void LoaderObject::Load(String* url, bool checkPolicyFile, String* policy, bool allowCodeImport, bool engine) {
    PlayerZvmCore* host = PlayerCoreOf(core());
    Toplevel* top = toplevel();
    SetPolicy(policy);
    if (url == nullptr) url = core()->internConstantString("");
    SecurityContext* caller = host->contentSecurityContext();
    // Only an AVLoader asks for the engine by itself; its refusals name the player's reason.
    const bool avLoader = engine;
    // Content a redirect on the engine's network brought loads on that network too.
    engine = engine || (caller != nullptr && caller->useEngineNetwork);
    url = ResolveAgainstCaller(url, caller);
    // The checks finish before anything with a destructor is made.
    int32_t verdict = CorePlayer::kURLAllowed;
    if (caller != nullptr && host->player() != nullptr) {
        StringUtf8Buffer text(url);
        verdict = host->player()->CheckRequestURL(text.c_str(), caller, CorePlayer::kCheckContentLoad);
    }
    info()->Reset();
    info()->SetLoaderParameters(m_pendingParams);
    m_pendingParams = nullptr;
    info()->SetApplicationDomain(m_pendingDomain);
    m_pendingDomain = nullptr;
    m_contentParent = m_pendingParent;
    m_pendingParent = nullptr;
    RemoveContent();
    ReleaseStream();
    if (verdict != CorePlayer::kURLAllowed && avLoader)
        top->throwErrorOfClass(Toplevel::kSecurityErrorClassIndex, RequestRefusalError(verdict),
                               core()->newStringUTF8("AVLoader.load"),
                               core()->newStringUTF8(caller->GetURL() != nullptr ? caller->GetURL() : ""), url);
    if (verdict != CorePlayer::kURLAllowed)
        top->throwErrorOfClass(Toplevel::kSecurityErrorClassIndex, kURLRefusedError, url);
    // Content may not be loaded into the definitions of another security domain.
    if (const ApplicationDomainObject* domain = ApplicationDomainObject::FromObject(info()->applicationDomain())) {
        constexpr int32_t kOtherApplicationDomainError = 2112;
        const SecurityDomain* callers = caller != nullptr ? caller->GetDomain(0) : nullptr;
        if (domain->securityDomain() != nullptr && callers != nullptr && domain->securityDomain() != callers)
            top->throwErrorOfClass(Toplevel::kSecurityErrorClassIndex, kOtherApplicationDomainError);
    }
    ZvmObject* securityDomain = m_pendingSecurityDomain;
    m_pendingSecurityDomain = nullptr;
    if (securityDomain != nullptr) CheckSecurityDomain(securityDomain, caller, url);
    ZvmObject* requestParts = m_pendingRequest;
    m_pendingRequest = nullptr;
    ArrayObject* parts = requestParts != nullptr ? requestParts->asArrayObject() : nullptr;
    const RequestHeaderPolicy* headerPolicy = HeaderPolicyOf(caller);
    if (String* refused = RefusedRequestHeader(core(), parts, headerPolicy))
        top->throwArgumentError(kHeaderRefusedError, refused);
    DropContentMovie(true);
    m_fromBytes = false;
    m_allowCodeImport = securityDomain == nullptr || allowCodeImport;
    m_runsInCallersDomain = securityDomain != nullptr;
    m_callersDomain = host->RunningSecurityDomain();
    m_url = url;
    auto* stream = new LoaderURLStream(host->gc(), this, host);
    LoaderRequestParts& request = stream->m_request;
    ReadRequestParts(parts, &request, headerPolicy);
    CorePlayer* player = host->player();
    // Content imported into the caller's domain, and requests that send a body or headers, need
    // the player's permission for their address; what the address alone does not decide, the
    // target's policy files do (the fetch waits for them).
    int32_t permission = CorePlayer::kAccessAllowed;
    if ((securityDomain != nullptr || request.hasBody || request.hasHeaders) && player != nullptr) {
        StringUtf8Buffer text(url);
        permission = caller != nullptr ? player->DataAccessVerdict(caller, text.c_str(), kImportRequestKind)
                                       : CorePlayer::kAccessRefused;
    }
    // Whether the loading code may read the content's bytes.
    m_contentAccess = kContentAccessAllowed;
    if (caller != nullptr && player != nullptr) {
        StringUtf8Buffer text(url);
        if (checkPolicyFile) {
            const int32_t verdict = player->DataAccessVerdict(caller, text.c_str(), kImportRequestKind);
            m_contentAccess = verdict == CorePlayer::kAccessAllowed       ? kContentAccessAllowed
                              : verdict == CorePlayer::kAccessNeedsPolicy ? kContentAccessUnknown
                                                                          : kContentAccessRefused;
        } else {
            m_contentAccess = player->CheckRequestNow(caller, text.c_str());
        }
    }
    PolicyFileManager* policyFiles = nullptr;
    if (permission == CorePlayer::kAccessNeedsPolicy || m_contentAccess == kContentAccessUnknown) {
        policyFiles = player->PolicyFiles();
        if (policyFiles == nullptr) {
            if (permission == CorePlayer::kAccessNeedsPolicy) permission = CorePlayer::kAccessRefused;
            if (m_contentAccess == kContentAccessUnknown) m_contentAccess = kContentAccessRefused;
        }
    }
    const int32_t refusal = request.hasBody      ? kBodyRefusedError
                            : request.hasHeaders ? kHeadersRefusedError
                                                 : kImportRefusedError;
    if (permission == CorePlayer::kAccessRefused) {
        StringUtf8Buffer text(url);
        if (player != nullptr) player->TraceBlockedRequest(text.c_str(), caller != nullptr ? caller->GetURL() : "");
        stream->m_refusedError = refusal;
        policyFiles = nullptr;
    } else {
        StringUtf8Buffer text(url);
        const std::string address = request.post ? std::string(text.c_str()) : WithQuery(text.c_str(), request.data);
        if (engine) {
            stream->m_engine = new AVLoaderURLStream(host->player(), caller, address);
        } else {
            stream->m_fetch = new CocoaURLStreamProvider(address, g_stallSeconds.load(), zvmglue::kMaxContentBytes);
            if (request.post)
                stream->m_fetch->SetPost(request.data, request.headerLines);
            else
                stream->m_fetch->SetHeaderLines(request.headerLines);
        }
        if (permission == CorePlayer::kAccessNeedsPolicy) stream->m_refusalIfDenied = refusal;
    }
    const bool askPolicy = policyFiles != nullptr;
    stream->m_waitingForPolicy = askPolicy;
    // An address the fetch cannot take fails as a stream that never opened.
    if (stream->m_fetch != nullptr && !stream->m_waitingForPolicy && !stream->m_fetch->Start())
        stream->m_fetch->Step(0);
    if (stream->m_engine != nullptr && !stream->m_waitingForPolicy) stream->m_engine->Start(request);
    m_stream = stream;
    StartLoad();
    {
        std::lock_guard<std::mutex> lock(g_streamsLock);
        stream->m_serial = ++g_streamSerial;
        Streams().push_back(stream);
    }
    if (askPolicy) AskPolicyFiles(policyFiles, stream, caller);
}

void LoaderObject::AskPolicyFiles(PolicyFileManager* files, LoaderURLStream* stream, SecurityContext* caller) {
    // The answer may come after the load ended or the loader went: the stream is found again by
    // its serial, and only while it still waits.
    const uint64_t serial = stream->m_serial;
    AskTargetPolicyFiles(files, caller,
                         stream->m_fetch != nullptr ? stream->m_fetch->url() : stream->m_engine->address(),
                         stream->m_request, [serial](bool allowed) { StartAfterPolicy(serial, allowed); });
}

void LoaderObject::StartAfterPolicy(uint64_t serial, bool allowed) {
    LoaderURLStream* waiting = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_streamsLock);
        for (LoaderURLStream* stream : Streams()) {
            if (stream->m_serial == serial && !stream->m_dead && stream->m_waitingForPolicy) waiting = stream;
        }
    }
    if (waiting == nullptr) return;
    waiting->m_waitingForPolicy = false;
    // A refused permission ends the load unfetched (reported at the next delivery); otherwise the
    // load goes on and only reading the content's bytes depends on the answer.
    if (!allowed && waiting->m_refusalIfDenied != 0) {
        waiting->m_refusedError = waiting->m_refusalIfDenied;
        return;
    }
    LoaderObject* owner = waiting->m_owner;
    if (owner != nullptr && owner->m_contentAccess == kContentAccessUnknown)
        owner->m_contentAccess = allowed ? kContentAccessAllowed : kContentAccessRefused;
    if (waiting->m_engine != nullptr)
        waiting->m_engine->Start(waiting->m_request);
    else if (!waiting->m_fetch->Start())
        waiting->m_fetch->Step(0);
}

String* LoaderObject::ResolveAgainstCaller(String* url, SecurityContext* caller) {
    if (caller == nullptr || caller->GetURL()[0] == 0) return url;
    StringUtf8Buffer text(url);
    // An address the base cannot complete stays as it is (and fails as a load that never opened).
    const std::string resolved = CorePlayer::MovieLoadURL(text.c_str(), caller->GetURL());
    if (resolved.empty() || resolved == text.c_str()) return url;
    return core()->newStringUTF8(resolved.c_str(), static_cast<int32_t>(resolved.size()));
}

void LoaderObject::CheckSecurityDomain(ZvmObject* domain, SecurityContext* caller, String* url) {
    constexpr int32_t kNotRemoteError = 2142;
    constexpr int32_t kOtherDomainError = 2113;
    Toplevel* top = toplevel();
    if (caller == nullptr || caller->GetSandboxType() != SecurityContext::kRemote) {
        String* callerUrl = core()->newStringUTF8(caller != nullptr ? caller->GetURL() : "");
        top->throwErrorOfClass(Toplevel::kSecurityErrorClassIndex, kNotRemoteError, callerUrl, url);
    }
    auto* domains =
        static_cast<SecurityDomainClass*>(PlayerCoreOf(core())->GetPlayerClass(zvmglue::kSecurityDomainClassId));
    if (domains == nullptr || domain != domains->CurrentDomain())
        top->throwErrorOfClass(Toplevel::kSecurityErrorClassIndex, kOtherDomainError);
}

const SecurityDomain* LoaderObject::ContentSecurityDomain(CorePlayer* player) const {
    if (m_runsInCallersDomain) return m_callersDomain;
    if (player == nullptr || m_responseUrl == nullptr) return nullptr;
    // Loads here are HTTP(S) only: the content's sandbox is the remote one.
    return player->SecurityContexts().FindOrCreateDomain(*m_responseUrl, SecurityContext::kRemote, true, nullptr);
}

void LoaderObject::SetDeblockingFilter(double filter) {
    // Older content has no deblocking filter; the strength is 8.8 fixed point, its low 16 bits kept.
    CorePlayer* player = PlayerCoreOf(core())->player();
    const int32_t version = player != nullptr ? player->GetCurrentDwzVersion() : 0;
    const double scaled = std::nearbyint(filter * 256.0);
    m_deblocking = version >= kDeblockingVersion && std::isfinite(scaled) && std::fabs(scaled) < 9.0e18
                       ? static_cast<uint16_t>(static_cast<int64_t>(scaled) & 0xFFFF)
                       : 0;
}

void LoaderObject::LoadBytes(ZvmObject* bytes, bool checkPolicyFile, bool hasSecurityDomain, String* policy,
                             bool allowCodeImport) {
    PlayerZvmCore* host = PlayerCoreOf(core());
    Toplevel* top = toplevel();
    info()->Reset();
    info()->SetLoaderParameters(m_pendingParams);
    m_pendingParams = nullptr;
    info()->SetApplicationDomain(m_pendingDomain);
    m_pendingDomain = nullptr;
    m_pendingSecurityDomain = nullptr;
    if (bytes == nullptr) top->throwTypeErrorNamed(2007, "bytes");
    ByteArrayData& data = static_cast<ByteArrayObject*>(bytes)->data();
    if (data.shareable()) top->throwArgumentErrorId(kShareableBytesError);
    // The bytes stay private while this call takes them: listeners of the content removed below
    // may not share them meanwhile. Every refusal frees them first.
    data.setNonShareableUse(true);
    SetPolicy(policy);
    RemoveContent();
    if (data.length() == 0) {
        data.setNonShareableUse(false);
        top->throwArgumentErrorId(kEmptyBytesError);
    }
    if (hasSecurityDomain) {
        data.setNonShareableUse(false);
        top->throwErrorOfClass(Toplevel::kIllegalOperationErrorClassIndex, kBytesSecurityDomainError,
                               core()->internConstantString("LoaderContext.securityDomain"));
    }
    if (checkPolicyFile) {
        data.setNonShareableUse(false);
        top->throwErrorOfClass(Toplevel::kIllegalOperationErrorClassIndex, kBytesPolicyFileError,
                               core()->internConstantString("LoaderContext.checkPolicyFile"));
    }
    ReleaseStream();
    DropContentMovie(true);
    m_fromBytes = true;
    m_allowCodeImport = allowCodeImport;
    m_runsInCallersDomain = true;
    m_callersDomain = host->RunningSecurityDomain();
    // A movie refused here is refused to the caller, before any event.
    constexpr uint32_t kSniffedBytes = 64;
    if (!allowCodeImport &&
        ScriptPlayer::SniffContent(data.bytes(), static_cast<int32_t>(std::min(data.length(), kSniffedBytes))) ==
            kContentMovie) {
        m_state = kIdle;
        data.setNonShareableUse(false);
        top->throwErrorOfClass(Toplevel::kSecurityErrorClassIndex, kCodeImportRefusedError);
    }
    m_contentAccess = kContentAccessAllowed;
    SecurityContext* caller = host->contentSecurityContext();
    m_url = core()->newStringUTF8(caller != nullptr ? caller->GetURL() : "");
    auto* stream = new LoaderURLStream(host->gc(), this, host);
    stream->m_bytes.assign(data.bytes(), data.bytes() + data.length());
    data.setNonShareableUse(false);
    m_stream = stream;
    StartLoad();
    m_bytesTotal = static_cast<int64_t>(stream->m_bytes.size());
    info()->bytesTotal = m_bytesTotal;
    std::lock_guard<std::mutex> lock(g_streamsLock);
    Streams().push_back(stream);
}

void LoaderObject::StartLoad() {
    m_state = kLoading;
    m_offeredAsDownload = false;
    m_httpStatus = -1;
    m_bytesLoaded = 0;
    m_bytesTotal = 0;
    m_contentKind = 0;
    m_extent = zvmglue::ContentExtent{};
    m_extentChecked = false;
    if (m_received == nullptr) m_received = new std::vector<uint8_t>();
    m_received->clear();
    if (m_responseUrl == nullptr) m_responseUrl = new std::string();
    m_responseUrl->clear();
    info()->bytesLoaded = 0;
    info()->bytesTotal = 0;
}

void LoaderObject::Close() {
    if (m_stream == nullptr) toplevel()->throwIOError(kNoStreamError);
    ReleaseStream();
}

void LoaderObject::Unload(bool stop, bool collect) {
    info()->Reset();
    if (m_content != nullptr && stop && m_movie != nullptr) {
        m_movie->StopPlay();
        // The listeners the movie's code added to the stage go with it.
        if (StageObject* stage = PlayerCoreOf(core())->GetStage()) stage->RemoveListenersOfMovie(m_movie);
    }
    // What the stopped content held is collected soon after.
    if (m_content != nullptr && stop && collect) core()->gc()->requestCollection();
    RemoveContent();
    m_state = kIdle;
    DropContentMovie(true);
}

void LoaderObject::ReleaseStream() {
    LoaderURLStream* stream = m_stream;
    m_stream = nullptr;
    if (stream == nullptr) return;
    if (stream->m_fetch != nullptr) {
        m_httpStatus = stream->m_fetch->status();
        if (m_responseUrl != nullptr) *m_responseUrl = stream->m_fetch->responseUrl();
    }
    if (stream->m_engine != nullptr) {
        const int32_t status = stream->m_engine->status();
        m_httpStatus = status > 0 ? status : -1;
        if (m_responseUrl != nullptr) *m_responseUrl = stream->m_engine->responseUrl();
    }
    stream->m_owner = nullptr;
    stream->m_dead = true;
    if (t_delivering == 0) FreeDeadStreams(stream->m_host);
}

void LoaderObject::DropContentMovie(bool forgetInToplevel) {
    if (m_feedingMovie && m_movie != nullptr) {
        m_dropOwed = true;
        return;
    }
    // The movie lets go of the clip's node first, then its display list goes. A collected loader
    // may outlive the host, so only the loader's own calls reach the toplevel.
    if (forgetInToplevel && m_movie != nullptr) {
        PlayerCoreOf(core())->ForgetMovie(m_movie);
        PlayerCoreOf(core())->ForgetMovieCode(m_movie);
    }
    // The host's record of the movie's main timeline object goes with the movie (a playing
    // movie's host is alive, so a collected loader reaches it too).
    if (PlayerZvmCore* host = forgetInToplevel ? PlayerCoreOf(core()) : HostOfPlayingMovie(m_movie))
        host->ForgetDocument(m_movie);
    if (LoadedMovie* movie = m_movie; movie != nullptr)
        RemovePlayingMovies([movie](const PlayingMovie& entry) { return entry.movie == movie; });
    delete m_movie;
    m_movie = nullptr;
    delete m_display;
    m_display = nullptr;
    delete m_file;
    m_file = nullptr;
}

void LoaderObject::RemoveContent() {
    DisplayObject* old = content();
    if (old == nullptr) return;
    // Content nodes tell their own list of what they covered, not the stage's.
    CorePlayer* player = PlayerCoreOf(core())->player();
    if (player != nullptr && player->GetDisplayList() != nullptr && old->node() != nullptr)
        InvalidateDrawnSubtree(old->node(), player->GetDisplayList());
    m_content = nullptr;
    DispatchOnInfo("unload");
    const int32_t index = IndexOf(old);
    if (index >= 0) RemoveChildAt(index);
}

void LoaderObject::Install(DisplayObject* root) {
    RemoveContent();
    m_content = root;
    ZvmObject* parent = m_contentParent;
    CorePlayer* player = PlayerCoreOf(core())->player();
    const int32_t running = player != nullptr ? player->GetCurrentDwzVersion() : 0;
    if (parent == nullptr || running < kContentParentVersion) {
        AddChildAt(root, NumChildren(), false);
        return;
    }
    InstallInParent(root, parent);
}

void LoaderObject::OnContentReady(DisplayObject* root) {
    if (root == nullptr || root->node() == nullptr) return;
    Install(root);
}

void LoaderObject::InstallInParent(DisplayObject* root, ZvmObject* parent) {
    constexpr int32_t kParentRefusedError = 2195;
    constexpr int32_t kParentMayNotReadError = 2047;
    PlayerZvmCore* host = PlayerCoreOf(core());
    // A parent whose code may not read the content does not get it: the loader keeps it.
    if (m_movie == nullptr || (m_movie->FileAttributes() & kAttrScriptVM) != 0) {
        auto* holder = dynamic_cast<EventDispatcherObject*>(parent);
        SecurityContext* parentContext = holder != nullptr ? holder->GetSecurityContext() : nullptr;
        SecurityContext* contentContext = root->GetSecurityContext();
        if (parentContext == nullptr || contentContext == nullptr) return;
        if (parentContext != contentContext &&
            SecurityContext::CheckContentAccess(parentContext, contentContext) != SecurityContext::kAccessAllowed) {
            AddChildAt(root, NumChildren(), false);
            String* text = core()->getErrorMessage(kParentMayNotReadError);
            text = core()->concatStrings(text != nullptr ? text : core()->emptyString(), core()->newStringUTF8(": "));
            text = core()->concatStrings(text, core()->newStringUTF8(parentContext->GetURL()));
            text = core()->concatStrings(text, core()->newStringUTF8(" cannot access "));
            text = core()->concatStrings(text, core()->newStringUTF8(contentContext->GetURL()));
            Atom args[5] = {core()->internConstantString("securityError")->toAtom(), kFalseAtom, kFalseAtom,
                            text->toAtom(), core()->intToAtom(kParentMayNotReadError)};
            DispatchScriptEvent(host, info(), zvmglue::kSecurityErrorEventClassId, 5, args);
            return;
        }
    }
    Atom caught = kUndefinedAtom;
    const bool added = PlayerZvmCore::Guarded(
        host,
        [&] {
            if (m_movie != nullptr && (m_movie->FileAttributes() & kAttrScriptVM) == 0)
                toplevel()->throwArgumentErrorId(zvmglue::kLegacyMovieParentError);
            // The parent's own addChild, so that an override in a script subclass runs.
            Multiname name(core()->publicNamespaces()->nsAt(static_cast<uint32_t>(ZvmCore::kUnversioned)),
                           core()->internConstantString("addChild"));
            const Atom method = toplevel()->getProperty(parent->toAtom(), &name, parent->vtable());
            if (atomKind(method) != kObjectType || atomIsNull(method)) toplevel()->throwTypeErrorId(1006);
            Atom argv[2] = {parent->toAtom(), root->toAtom()};
            invokeCall(static_cast<ZvmObject*>(atomPtr(method)), 1, argv);
        },
        [&](Exception* exception) { caught = exception != nullptr ? exception->value() : kNullAtom; });
    if (added) return;
    AddChildAt(root, NumChildren(), false);
    Atom args[6] = {
        core()->internConstantString("asyncError")->toAtom(), kFalseAtom, kFalseAtom,
        core()->internConstantString("addChild")->toAtom(),   caught,     core()->intToAtom(kParentRefusedError)};
    DispatchScriptEvent(host, info(), zvmglue::kAsyncErrorEventClassId, 6, args);
}

void LoaderObject::DispatchOnInfo(const char* type) {
    info()->DispatchSimpleEvent(core()->internConstantString(type), false, false);
}

void LoaderObject::DispatchHttpStatus() {
    if (m_httpStatus == -1) return;
    // Without an address of its own the response came from the one asked.
    const StringUtf8Buffer request(m_url != nullptr ? m_url.get() : core()->emptyString());
    const char* response = m_responseUrl != nullptr && !m_responseUrl->empty() ? m_responseUrl->c_str() : nullptr;
    info()->DispatchHTTPStatusEvent(core()->internConstantString("httpStatus"), false, false, m_httpStatus,
                                    m_url != nullptr ? request.c_str() : nullptr,
                                    response != nullptr ? response : (m_url != nullptr ? request.c_str() : nullptr));
}

void LoaderObject::OnOpen(int64_t declaredLength) {
    DispatchOnInfo("open");
    if (declaredLength < 0) return;
    m_bytesTotal = declaredLength;
    info()->bytesTotal = declaredLength;
    info()->DispatchProgressEvent(core()->internConstantString("progress"), false, false, m_bytesLoaded, m_bytesTotal);
}

bool LoaderObject::OnData(const uint8_t* bytes, size_t length) {
    if (m_received == nullptr) return false;
    m_received->insert(m_received->end(), bytes, bytes + length);
    if (!m_extentChecked && zvmglue::ReadContentExtent(m_received->data(), m_received->size(), &m_extent)) {
        m_extentChecked = true;
        // Content too large to keep or decode goes before more of it is kept.
        if (!zvmglue::ContentExtentAllowed(m_extent)) {
            OnFailed(m_fromBytes ? kUnknownContentError : kNeverCompletedError, -1);
            return false;
        }
        if (RefusedAsDownload(m_extent.kind)) return false;
    }
    m_bytesLoaded += static_cast<int64_t>(length);
    info()->bytesLoaded = m_bytesLoaded;
    if (m_fromBytes) return true;
    info()->DispatchProgressEvent(core()->internConstantString("progress"), false, false, m_bytesLoaded, m_bytesTotal);
    return true;
}

void LoaderObject::OnComplete() {
    PlayerZvmCore* host = PlayerCoreOf(core());
    ReleaseStream();
    std::vector<uint8_t>* received = m_received;
    m_received = nullptr;
    if (received == nullptr) return;
    if (!m_extentChecked) {
        m_extentChecked = true;
        const bool readable = zvmglue::ReadContentExtent(received->data(), received->size(), &m_extent);
        if (readable && !zvmglue::ContentExtentAllowed(m_extent)) m_extent.kind = kContentUnknown;
        if (!readable) m_extent.kind = kContentUnknown;
    }
    if (RefusedAsDownload(m_extent.kind) || RefusedCodeImport(m_extent.kind)) {
        delete received;
        return;
    }
    m_contentKind = m_extent.kind;
    DisplayObject* root = nullptr;
    if (m_contentKind == kContentMovie) {
        CorePlayer* player = host->player();
        // A legacy movie shows as a ZVM1Movie and its blocks run in the player's legacy engine.
        const bool legacy = zvmglue::IsLegacyMovie(received->data(), received->size());
        if (legacy) {
            // The display list makes the script object of the movie's root once the root is
            // the movie's.
            m_display = new DisplayList(nullptr);
            m_movie = new LoadedMovie(player, this);
            m_movie->SetScriptHost(host);
            auto* node = new SObject(player, nullptr);
            m_movie->BindRoot(m_display, node);
            root = static_cast<DisplayObject*>(DisplaySetters::CreateLegacyMovieScriptObject(node));
            if (root == nullptr) {
                DropContentMovie(true);
                // A half-made object keeps the node it took.
                if (node->GetScriptObject() == nullptr) delete node;
            }
            if (root == nullptr || root->node() == nullptr) {
                delete received;
                OnFailed(kUnknownContentError, m_httpStatus);
                return;
            }
            if (player != nullptr) player->MovieCreated(m_movie);
        } else {
            // The content's list has no player: collected loaders may go after the player, and
            // nothing of the list's focus reaches the player before there is a stage. The list's
            // root carries the timeline until the host made its object, which the movie's first
            // frame hands to OnContentReady.
            m_display = new DisplayList(nullptr);
            m_movie = new LoadedMovie(player, this);
            m_movie->BindRoot(m_display, m_display->Root());
            host->AddLoadedContentDocument(m_movie);
        }
        if (m_responseUrl != nullptr) m_movie->SetURL(m_responseUrl->c_str());
        m_movie->runsInCallersDomain = m_runsInCallersDomain;
        m_movie->callersDomain = m_callersDomain;
        m_movie->SetScriptHost(host);
        if (legacy) m_movie->BindRoot(m_display, root->node());
        // Content of the world the load's application domain is of defines its classes there;
        // other content has its own world's (known once its header is).
        if (auto* given = static_cast<ApplicationDomainObject*>(info()->applicationDomain()); !legacy && given) {
            m_movie->definitionsEnv = given->env();
            m_movie->definitionsWorld = given->toplevel();
        }
        m_movie->SetExpectedLength(static_cast<int32_t>(received->size()));
        const int32_t running = player != nullptr ? player->GetCurrentDwzVersion() : 0;
        {
            // Handlers of the content's first frame may drop this movie (unload, a new load):
            // it goes once the data is in.
            m_feedingMovie = true;
            m_movie->PushData(received->data(), static_cast<int32_t>(received->size()), 1);
            m_movie->FinishData();
            m_feedingMovie = false;
        }
        if (m_dropOwed) {
            m_dropOwed = false;
            delete received;
            DropContentMovie(true);
            return;
        }
        if (!m_movie->HeaderRead() || m_movie->LoadStatus() < 0) {
            delete received;
            RemoveContent();
            DropContentMovie(true);
            OnFailed(kUnknownContentError, m_httpStatus);
            return;
        }
        m_movie->SetDataComplete(true, running > 0 ? running : kDefaultDwzVersion);
        root = legacy ? root : content();
        // The root is the movie's own, as what its code makes is; asked for once the movie's
        // domain is known (its code, which ran by now, made the context in that domain).
        if (!legacy && root != nullptr) root->SetCreatorCode(host->CodeContextForMovie(m_movie));
        if (!legacy) {
            // The content's own domain, readable by the code its context lets in.
            ExecContext* code = host->CodeContextForMovie(m_movie);
            if (code != nullptr && code->domainEnv != nullptr)
                info()->SetApplicationDomain(ApplicationDomainObject::ForContext(
                    host->ScriptDomainOf(m_movie).toplevel, code->domainEnv, host->SecurityContextOfCode(code)));
        }
        std::lock_guard<std::mutex> lock(g_moviesLock);
        Movies().push_back(PlayingMovie{host, m_movie, this});
    }
    if (m_contentKind != kContentMovie && !IsImageKind(m_contentKind)) {
        delete received;
        OnFailed(kUnknownContentError, m_httpStatus);
        return;
    }
    delete m_file;
    m_file = received;
    if (LoadedImage::IsImage(m_contentKind)) {
        // The file is the loader's before script objects are made for it.
        root = zvmglue::MakeLoadedBitmap(host, received->data(), received->size(), m_deblocking);
        if (root == nullptr) {
            OnFailed(kUnknownContentError, m_httpStatus);
            return;
        }
    }
    // Kinds the image codecs do not read have no display object: the record describes them. A
    // script-VM movie's object is in already; one whose construction failed has none.
    if (root != nullptr && root != content()) Install(root);
    // A text field's image takes the content's size before the loader's listeners hear of it.
    if (root != nullptr && s_hooks.contentArrived != nullptr) s_hooks.contentArrived(this);
    m_state = kInitDispatched;
    info()->Fill();
    DispatchOnInfo("init");
    // A handler that started another load owns the loader now.
    if (m_state != kInitDispatched) return;
    m_state = kIdle;
    DispatchHttpStatus();
    DispatchOnInfo("complete");
}

void LoaderObject::OnFailed(int32_t errorId, int32_t status, const std::string& reason) {
    PlayerZvmCore* host = PlayerCoreOf(core());
    String* text = m_url != nullptr ? m_url.get() : core()->internConstantString("");
    if (!reason.empty()) text = host->TellFailedLoad(errorId, StringUtf8Buffer(text).c_str(), reason);
    if (status != -1) m_httpStatus = status;
    ReleaseStream();
    if (status != -1) m_httpStatus = status;
    delete m_received;
    m_received = nullptr;
    m_state = kIdle;
    DropContentMovie(true);
    DispatchHttpStatus();
    Atom args[5] = {core()->internConstantString("ioError")->toAtom(), kFalseAtom, kFalseAtom, text->toAtom(),
                    core()->intToAtom(errorId)};
    DispatchScriptEvent(host, info(), zvmglue::kIOErrorEventClassId, 5, args);
}

bool LoaderObject::RefusedAsDownload(int32_t kind) {
    // A server offering a movie as a download does not mean it to run in the caller's page.
    if (kind != kContentMovie || !m_offeredAsDownload) return false;
    OnSecurityRefused(kAttachmentRefusedError);
    return true;
}

bool LoaderObject::RefusedCodeImport(int32_t kind) {
    if (kind != kContentMovie || m_allowCodeImport) return false;
    OnSecurityRefused(kCodeImportRefusedError);
    return true;
}

void LoaderObject::OnSecurityRefused(int32_t errorId) {
    PlayerZvmCore* host = PlayerCoreOf(core());
    ReleaseStream();
    delete m_received;
    m_received = nullptr;
    m_state = kIdle;
    m_contentParent = nullptr;
    DropContentMovie(true);
    DispatchHttpStatus();
    // The text names who asked and what for.
    SecurityContext* caller = host->contentSecurityContext();
    String* message = core()->getErrorMessage(errorId);
    String* text =
        core()->concatStrings(message != nullptr ? message : core()->emptyString(), core()->newStringUTF8(": "));
    text = core()->concatStrings(text, core()->newStringUTF8(caller != nullptr ? caller->GetURL() : ""));
    text = core()->concatStrings(text, core()->newStringUTF8(" cannot load "));
    text = core()->concatStrings(text, m_url != nullptr ? static_cast<String*>(m_url) : core()->emptyString());
    Atom args[5] = {core()->internConstantString("securityError")->toAtom(), kFalseAtom, kFalseAtom, text->toAtom(),
                    core()->intToAtom(errorId)};
    DispatchScriptEvent(host, info(), zvmglue::kSecurityErrorEventClassId, 5, args);
}

// ---- LoaderInfoObject.

void LoaderInfoObject::Reset() {
    m_initialised = false;
    m_isMovie = false;
    m_width = 0;
    m_height = 0;
    m_dwzVersion = 0;
    m_scriptVersion = 0;
    m_frameRate = 0;
    m_contentType = nullptr;
    m_bytes = nullptr;
    m_loaderParams = nullptr;
    m_movieParams = nullptr;
    m_domain = nullptr;
    m_childBridge = nullptr;
    m_parentBlocked = false;
    m_childBlocked = false;
    bytesLoaded = 0;
    bytesTotal = 0;
}

void LoaderInfoObject::Fill() {
    m_initialised = true;
    LoaderObject* owner = loader();
    if (owner == nullptr) return;
    const int32_t kind = owner->contentKind();
    if (const char* mime = MimeTypeOf(kind)) m_contentType = core()->newStringUTF8(mime);
    if (kind == kContentMovie && owner->movie() != nullptr) {
        SetMovieValues(owner->movie());
    } else if (IsImageKind(kind)) {
        m_isMovie = false;
        m_width = owner->extent().width;
        m_height = owner->extent().height;
    }
}

ScriptPlayer* LoaderInfoObject::RootMovie() const {
    if (m_loader != nullptr || m_rootContent == nullptr) return nullptr;
    DisplayObject* root = DisplayObject::FromObject(m_rootContent);
    ScriptThread* timeline = root != nullptr && root->node() != nullptr ? root->node()->m_thread : nullptr;
    return timeline != nullptr ? timeline->GetScriptPlayer() : nullptr;
}

void LoaderInfoObject::SetMovieValues(ScriptPlayer* movie) {
    m_initialised = true;
    m_isMovie = true;
    m_contentType = core()->newStringUTF8(MimeTypeOf(kContentMovie));
    m_dwzVersion = movie->Version() > 0 ? movie->Version() : movie->GetDwzVersion();
    m_scriptVersion = (movie->FileAttributes() & kAttrScriptVM) != 0 ? 3 : 2;
    // The right and bottom edges, not the rectangle's size.
    m_width = movie->FrameRect().xmax / kTwipsPerPixel;
    m_height = movie->FrameRect().ymax / kTwipsPerPixel;
    m_frameRate = movie->FrameRate();
}

ZvmObject* LoaderInfoObject::Bytes() {
    LoaderObject* owner = loader();
    const ScriptPlayer* rootMovie = RootMovie();
    const std::vector<uint8_t>* file = owner != nullptr ? owner->file() : nullptr;
    if (file == nullptr && rootMovie == nullptr) return nullptr;
    if (owner != nullptr && owner->contentAccess() != LoaderObject::kContentAccessAllowed) {
        // Told to the object's listeners; the reading code gets null, no error.
        PlayerZvmCore* host = PlayerCoreOf(core());
        SecurityContext* caller = host->contentSecurityContext();
        String* message = core()->getErrorMessage(kBytesRefusedError);
        String* text =
            core()->concatStrings(message != nullptr ? message : core()->emptyString(), core()->newStringUTF8(": "));
        text = core()->concatStrings(text, core()->newStringUTF8(caller != nullptr ? caller->GetURL() : ""));
        text = core()->concatStrings(text, core()->newStringUTF8(" cannot read "));
        text = core()->concatStrings(text, owner->url() != nullptr ? owner->url() : core()->emptyString());
        Atom args[5] = {core()->internConstantString("securityError")->toAtom(), kFalseAtom, kFalseAtom, text->toAtom(),
                        core()->intToAtom(kBytesRefusedError)};
        DispatchScriptEvent(host, this, zvmglue::kSecurityErrorEventClassId, 5, args);
        return nullptr;
    }
    if (m_bytes == nullptr) {
        ClassClosure* cls = toplevel()->getBuiltinClass(Toplevel::kByteArrayClassIndex);
        Atom argv[1] = {cls->toAtom()};
        m_bytes = static_cast<ZvmObject*>(atomPtr(cls->construct(0, argv)));
    }
    ByteArrayData& data = static_cast<ByteArrayObject*>(m_bytes.get())->data();
    const uint8_t* bytes = file != nullptr ? file->data() : rootMovie->ScriptData();
    const auto length = static_cast<uint32_t>(
        file != nullptr ? file->size() : static_cast<size_t>(std::max(rootMovie->ScriptLength(), 0)));
    if (data.length() != length) {
        data.setLength(length, false);
        if (length > 0 && bytes != nullptr) std::memcpy(data.getWritableBuffer(), bytes, length);
    }
    return m_bytes;
}

ZvmObject* LoaderInfoObject::MovieParameters() {
    if (m_movieParams != nullptr) return m_movieParams;
    LoaderObject* owner = loader();
    // The root movie's parameters are its own URL's query (the program keeps a file URL's query).
    const ScriptPlayer* rootMovie = RootMovie();
    if ((owner == nullptr && rootMovie == nullptr) || !m_initialised) return nullptr;
    ZvmCore* vm = core();
    ClassClosure* objects = toplevel()->getBuiltinClass(Toplevel::kObjectClassIndex);
    Atom argv[1] = {objects->toAtom()};
    auto* params = static_cast<ZvmObject*>(atomPtr(objects->construct(0, argv)));
    m_movieParams = params;
    // The pairs are decoded into script strings first (in an array), so that nothing with a
    // destructor lives while properties are set.
    ClassClosure* arrays = toplevel()->getBuiltinClass(Toplevel::kArrayClassIndex);
    ArrayObject* pairs = ArrayClass::newArray(arrays, 0);
    {
        const char* final = owner != nullptr ? owner->responseUrl() : rootMovie->URL();
        std::string url = final != nullptr && final[0] != 0 ? final : "";
        if (url.empty() && owner != nullptr && owner->url() != nullptr) {
            StringUtf8Buffer text(owner->url());
            url = text.c_str();
        }
        const size_t query = url.find('?');
        std::string rest = query == std::string::npos ? "" : url.substr(query + 1);
        rest = rest.substr(0, rest.find('#'));
        size_t start = 0;
        while (start < rest.size()) {
            size_t end = rest.find('&', start);
            if (end == std::string::npos) end = rest.size();
            std::string pair = rest.substr(start, end - start);
            start = end + 1;
            if (pair.empty()) continue;
            std::replace(pair.begin(), pair.end(), '+', ' ');
            const size_t equals = pair.find('=');
            const std::string name = zvmglue::UnescapeMultiByteText(pair.substr(0, equals));
            const std::string value =
                equals == std::string::npos ? "" : zvmglue::UnescapeMultiByteText(pair.substr(equals + 1));
            pairs->push(vm->internStringUTF8(name.c_str(), static_cast<int32_t>(name.size()))->toAtom());
            pairs->push(vm->newStringUTF8(value.c_str(), static_cast<int32_t>(value.size()))->toAtom());
        }
    }
    for (uint32_t i = 0; i + 1 < pairs->getLength(); i += 2)
        params->setAtomProperty(pairs->getUintProperty(i), pairs->getUintProperty(i + 1));
    return params;
}

// ---- Class objects.

LoaderClass::LoaderClass(VTable* cvtable) : ClassClosure(cvtable, &createInstanceProc) { createPrototypeObject(); }

ClassClosure* LoaderClass::create(VTable* cvtable) { return createNative<LoaderClass>(cvtable); }

ZvmObject* LoaderClass::createInstanceProc(ClassClosure* cls) { return newNativeInstance<LoaderObject>(cls); }

LoaderInfoClass::LoaderInfoClass(VTable* cvtable) : ClassClosure(cvtable, &createInstanceProc) {
    createPrototypeObject();
}

ClassClosure* LoaderInfoClass::create(VTable* cvtable) { return createNative<LoaderInfoClass>(cvtable); }

ZvmObject* LoaderInfoClass::createInstanceProc(ClassClosure* cls) { return newNativeInstance<LoaderInfoObject>(cls); }

// ---- Natives.

namespace zvmglue {
namespace {

LoaderObject* AsLoader(ScriptObject* self) { return reinterpret_cast<LoaderObject*>(self); }
LoaderInfoObject* AsInfo(ScriptObject* self) { return reinterpret_cast<LoaderInfoObject*>(self); }

// The address content was asked for and the one it finally came from (empty before the end).
std::string RequestedUrlOf(LoaderObject* loader) {
    if (loader->url() == nullptr) return std::string();
    StringUtf8Buffer text(loader->url());
    return text.c_str();
}

std::string FinalUrlOf(LoaderObject* loader) {
    const char* final = loader->responseUrl();
    return final != nullptr && final[0] != 0 ? final : RequestedUrlOf(loader);
}

// Whether the caller's domain is the content's (content from bytes is the caller's).
bool ContentOfCallersDomain(SecurityContext* caller, LoaderObject* loader) {
    if (caller == nullptr || loader == nullptr) return false;
    return loader->fromBytes() || CorePlayer::SameDomain(caller->GetURL(), FinalUrlOf(loader).c_str(), true);
}

// The content getters refuse with the loader's recorded verdict; one still unknown (the policy
// files never answered) refuses as the policy would.
void RequireContentReadable(ZvmCore* core, LoaderObject* loader, const char* operation) {
    if (loader->content() == nullptr || loader->ContentReadable()) return;
    const int32_t verdict = loader->contentAccess();
    ThrowContentAccessRefused(PlayerCoreOf(core), loader, operation,
                              verdict == LoaderObject::kContentAccessUnknown ? LoaderObject::kContentAccessRefused
                                                                             : verdict);
}

// Movie content of another site is read only by code it let in with its own grants; content of
// the caller's site, from bytes or run in the caller's domain is the caller's.
void RequireMovieContentReadable(ZvmCore* core, LoaderObject* loader, const char* operation) {
    LoadedMovie* movie = loader->movie();
    if (loader->content() == nullptr || movie == nullptr || loader->contentKind() != kContentMovie ||
        movie->runsInCallersDomain)
        return;
    PlayerZvmCore* host = PlayerCoreOf(core);
    SecurityContext* caller = ContextOfRunningCode(host);
    if (ContentOfCallersDomain(caller, loader)) return;
    SecurityContext* content = host->player() != nullptr ? host->player()->MovieSecurityContext(movie) : nullptr;
    if (caller != nullptr && caller == content) return;
    const int32_t verdict = SecurityContext::CheckContentAccess(caller, content);
    if (verdict != SecurityContext::kAccessAllowed) ThrowContentAccessRefused(host, loader, operation, verdict);
}

bool HasContent(LoaderObject* loader) { return loader->movie() != nullptr || loader->file() != nullptr; }

// A response that ended at another address than the one asked for keeps that address from a
// caller of another domain.
bool ContentUrlHidden(SecurityContext* caller, LoaderObject* loader) {
    if (caller == nullptr || loader == nullptr || !HasContent(loader)) return true;
    if (ContentOfCallersDomain(caller, loader)) return false;
    return FinalUrlOf(loader) != RequestedUrlOf(loader);
}

// The root of the address's host ("scheme://host/"), empty when it has none.
std::string HostRootOf(const std::string& url) {
    const size_t scheme = url.find("://");
    if (scheme == std::string::npos) return std::string();
    const size_t path = url.find_first_of("/?#", scheme + 3);
    return (path == std::string::npos ? url : url.substr(0, path)) + "/";
}

void RequireInitialised(ZvmCore* core, LoaderInfoObject* info) {
    if (!info->initialised()) PlayerCoreOf(core)->toplevel()->throwError(LoaderInfoObject::kNotInitializedError);
}

void RequireInitialisedForOldCallers(ZvmCore* core, LoaderInfoObject* info) {
    CorePlayer* player = PlayerCoreOf(core)->player();
    const int32_t version = player != nullptr ? player->GetCurrentDwzVersion() : 0;
    if (version <= LoaderInfoObject::kLastVersionReadingOnlyInitialised) RequireInitialised(core, info);
}

void RequireMovie(ZvmCore* core, LoaderInfoObject* info) {
    RequireInitialised(core, info);
    if (!info->isMovie()) PlayerCoreOf(core)->toplevel()->throwError(LoaderInfoObject::kImageHasNoHeaderError);
}

}  // namespace

void Loader_init(ZvmCore*, ScriptObject* self) { AsLoader(self)->Init(); }

void Loader_load(ZvmCore* core, ScriptObject* self, bool hasRequest, String* url, String* digest, bool checkPolicyFile,
                 bool loadAtZero, bool isSigned, String* policy, double deblocking, bool allowCodeImport) {
    Toplevel* top = PlayerCoreOf(core)->toplevel();
    AsLoader(self)->SetDeblockingFilter(deblocking);
    if (loadAtZero && !isSigned) top->throwArgumentError(kLoadAtZeroError, core->internConstantString("bLoadAtZero"));
    if (!hasRequest) top->throwTypeErrorNamed(2007, "request");
    if (digest != nullptr) top->throwIOError(kDigestRefusedError);
    AsLoader(self)->Load(url, checkPolicyFile, policy, allowCodeImport);
}

void Loader_loadBytes(ZvmCore*, ScriptObject* self, ScriptObject* bytes, bool checkPolicyFile, bool hasSecurityDomain,
                      String* policy, double deblocking, bool allowCodeImport) {
    AsLoader(self)->SetDeblockingFilter(deblocking);
    AsLoader(self)->LoadBytes(reinterpret_cast<ZvmObject*>(bytes), checkPolicyFile, hasSecurityDomain, policy,
                              allowCodeImport);
}

void Loader_close(ZvmCore*, ScriptObject* self) { AsLoader(self)->Close(); }

void Loader_unload(ZvmCore*, ScriptObject* self, bool stop, bool gc) { AsLoader(self)->Unload(stop, gc); }

void Loader_refuseChildren(ZvmCore* core, ScriptObject*) {
    PlayerCoreOf(core)->toplevel()->throwIllegalOperationError(kChildrenRefusedError);
}

ScriptObject* Loader_content(ZvmCore* core, ScriptObject* self) {
    LoaderObject* loader = AsLoader(self);
    RequireContentReadable(core, loader, "Loader.content");
    RequireMovieContentReadable(core, loader, "Loader.content");
    if (loader->state() == LoaderObject::kWaitingForDecode) return nullptr;
    return reinterpret_cast<ScriptObject*>(loader->content());
}

ScriptObject* Loader_contentLoaderInfo(ZvmCore*, ScriptObject* self) {
    return reinterpret_cast<ScriptObject*>(AsLoader(self)->info());
}

String* LoaderInfo_loaderURL(ZvmCore* core, ScriptObject*) {
    SecurityContext* context = PlayerCoreOf(core)->contentSecurityContext();
    return context != nullptr ? core->newStringUTF8(context->GetURL()) : nullptr;
}

String* LoaderInfo_url(ZvmCore* core, ScriptObject* self) {
    LoaderObject* loader = AsInfo(self)->loader();
    // A root movie's object tells the calling code's own address.
    if (loader == nullptr && AsInfo(self)->RootMovie() != nullptr) {
        SecurityContext* caller = ContextOfRunningCode(PlayerCoreOf(core));
        return caller != nullptr ? core->newStringUTF8(caller->GetURL()) : nullptr;
    }
    if (loader == nullptr || (loader->url() == nullptr && !HasContent(loader))) return nullptr;
    // Where the content came from: the final address once the response arrived, only its host's
    // root where that address is hidden from the caller.
    std::string final = FinalUrlOf(loader);
    if (HasContent(loader) && ContentUrlHidden(PlayerCoreOf(core)->contentSecurityContext(), loader))
        final = HostRootOf(final);
    return core->newStringUTF8(final.c_str(), static_cast<int32_t>(final.size()));
}

// A root movie's counts are the movie's own, read as it arrives; a loader's are those it last
// reported.
uint32_t LoaderInfo_bytesLoaded(ZvmCore*, ScriptObject* self) {
    LoaderInfoObject* info = AsInfo(self);
    const ScriptPlayer* root = info->loader() == nullptr ? info->RootMovie() : nullptr;
    const int64_t count = root != nullptr ? root->BytesLoaded() : info->bytesLoaded;
    return static_cast<uint32_t>(std::clamp<int64_t>(count, 0, UINT32_MAX));
}

uint32_t LoaderInfo_bytesTotal(ZvmCore*, ScriptObject* self) {
    LoaderInfoObject* info = AsInfo(self);
    const ScriptPlayer* root = info->loader() == nullptr ? info->RootMovie() : nullptr;
    const int64_t count = root != nullptr ? root->ExpectedLength() : info->bytesTotal;
    return static_cast<uint32_t>(std::clamp<int64_t>(count, 0, UINT32_MAX));
}

String* LoaderInfo_contentType(ZvmCore*, ScriptObject* self) { return AsInfo(self)->contentType(); }

uint32_t LoaderInfo_dwzVersion(ZvmCore* core, ScriptObject* self) {
    RequireMovie(core, AsInfo(self));
    return static_cast<uint32_t>(AsInfo(self)->dwzVersion());
}

uint32_t LoaderInfo_scriptVersion(ZvmCore* core, ScriptObject* self) {
    RequireMovie(core, AsInfo(self));
    return static_cast<uint32_t>(AsInfo(self)->scriptVersion());
}

double LoaderInfo_frameRate(ZvmCore* core, ScriptObject* self) {
    RequireMovie(core, AsInfo(self));
    return AsInfo(self)->frameRate();
}

int32_t LoaderInfo_width(ZvmCore* core, ScriptObject* self) {
    RequireInitialised(core, AsInfo(self));
    return static_cast<int32_t>(std::trunc(AsInfo(self)->width()));
}

int32_t LoaderInfo_height(ZvmCore* core, ScriptObject* self) {
    RequireInitialised(core, AsInfo(self));
    return static_cast<int32_t>(std::trunc(AsInfo(self)->height()));
}

// One content security context runs every movie's code, so the trust tests turn on whether the
// content was made trusting (imported from bytes, or data that is not a movie); the domain test
// compares the caller's address with the one the content came from.
bool LoaderInfo_sameDomain(ZvmCore* core, ScriptObject* self) {
    RequireInitialised(core, AsInfo(self));
    return ContentOfCallersDomain(PlayerCoreOf(core)->contentSecurityContext(), AsInfo(self)->loader());
}

bool LoaderInfo_childAllowsParent(ZvmCore* core, ScriptObject* self) {
    RequireInitialised(core, AsInfo(self));
    LoaderObject* loader = AsInfo(self)->loader();
    return PlayerCoreOf(core)->contentSecurityContext() != nullptr && loader != nullptr && loader->contentTrusts();
}

bool LoaderInfo_parentAllowsChild(ZvmCore* core, ScriptObject* self) {
    return LoaderInfo_childAllowsParent(core, self);
}

ScriptObject* LoaderInfo_loader(ZvmCore* core, ScriptObject* self) {
    RequireInitialisedForOldCallers(core, AsInfo(self));
    LoaderObject* loader = AsInfo(self)->loader();
    if (loader == nullptr) return nullptr;
    // The loading side is the code that made the loader; other code reaches it only where that
    // code let it in.
    PlayerZvmCore* host = PlayerCoreOf(core);
    const SecurityContext* caller = ContextOfRunningCode(host);
    const SecurityContext* owner = loader->ownerContext();
    if (caller == nullptr || owner == nullptr) return nullptr;
    if (caller != owner) {
        const int32_t verdict = SecurityContext::CheckContentAccess(caller, owner);
        if (verdict != SecurityContext::kAccessAllowed)
            host->toplevel()->throwErrorOfClass(
                Toplevel::kSecurityErrorClassIndex, RequestRefusalError(verdict),
                core->newStringUTF8("LoaderInfo.loader"),
                core->newStringUTF8(caller->GetURL() != nullptr ? caller->GetURL() : ""),
                core->newStringUTF8(owner->GetURL() != nullptr ? owner->GetURL() : ""));
    }
    return reinterpret_cast<ScriptObject*>(loader);
}

ScriptObject* LoaderInfo_content(ZvmCore* core, ScriptObject* self) {
    RequireInitialisedForOldCallers(core, AsInfo(self));
    LoaderObject* loader = AsInfo(self)->loader();
    // A root movie's content is the caller's own, in its own context.
    if (loader == nullptr)
        return PlayerCoreOf(core)->contentSecurityContext() != nullptr
                   ? reinterpret_cast<ScriptObject*>(AsInfo(self)->rootContent())
                   : nullptr;
    RequireContentReadable(core, loader, "LoaderInfo.content");
    RequireMovieContentReadable(core, loader, "LoaderInfo.content");
    return reinterpret_cast<ScriptObject*>(loader->content());
}

ScriptObject* LoaderInfo_bytes(ZvmCore*, ScriptObject* self) {
    return reinterpret_cast<ScriptObject*>(AsInfo(self)->Bytes());
}

// Script of the context that offered the object gets it itself; script of any other gets a new
// door over it, which hands out copies only.
ThunkAtom LoaderInfo_getSandboxBridge(ZvmCore* core, ScriptObject* self, bool parent) {
    LoaderInfoObject* info = AsInfo(self);
    ZvmObject* bridge = info->sandboxBridge(parent);
    if (bridge == nullptr) return kNullAtom;
    PlayerZvmCore* host = PlayerCoreOf(core);
    if (host->contentSecurityContext() == info->sandboxBridgeSetter(parent)) return bridge->toAtom();
    if (info->sandboxBridgeBlocked(parent)) return kNullAtom;
    return DoorObject::Create(host->toplevel(), bridge)->toAtom();
}

void LoaderInfo_setSandboxBridge(ZvmCore* core, ScriptObject* self, bool parent, ThunkAtom value) {
    constexpr int32_t kNoAccessError = 3206;
    constexpr int32_t kNotAnObjectError = 2004;
    Toplevel* top = PlayerCoreOf(core)->toplevel();
    // Without a security context for the caller there is no side to offer the object to.
    PlayerZvmCore* host = PlayerCoreOf(core);
    SecurityContext* caller = host->contentSecurityContext();
    // The loading side offers the parent bridge, the content the child bridge: only code that may
    // access that side sets it (a root movie's own record is its code's).
    LoaderObject* loader = AsInfo(self)->loader();
    SecurityContext* side = caller;
    if (loader != nullptr && parent) side = loader->ownerContext();
    if (loader != nullptr && !parent)
        side = loader->movie() != nullptr && host->player() != nullptr
                   ? host->player()->MovieSecurityContext(loader->movie())
                   : nullptr;
    if (caller == nullptr || side == nullptr || !SecurityContext::CanAccess(caller, side)) {
        String* text = caller != nullptr ? core->newStringUTF8(caller->GetURL()) : core->emptyString();
        top->throwErrorOfClass(Toplevel::kSecurityErrorClassIndex, kNoAccessError, text);
    }
    const Atom bridge = static_cast<Atom>(value);
    if (atomIsNull(bridge)) {
        AsInfo(self)->SetSandboxBridge(parent, nullptr, caller);
        return;
    }
    if (atomKind(bridge) != kObjectType) top->throwErrorOfClass(Toplevel::kArgumentErrorClassIndex, kNotAnObjectError);
    AsInfo(self)->SetSandboxBridge(parent, static_cast<ZvmObject*>(atomPtr(bridge)), caller);
}

void Loader_setParameters(ZvmCore* core, ScriptObject* self, ThunkAtom value) {
    constexpr int32_t kParametersError = 2196;
    constexpr int32_t kParametersVersion = 11;
    const Atom params = static_cast<Atom>(value);
    CorePlayer* player = PlayerCoreOf(core)->player();
    const int32_t version = player != nullptr ? player->GetCurrentDwzVersion() : 0;
    if (atomKind(params) != kObjectType || atomIsNull(params) || version < kParametersVersion) {
        AsLoader(self)->SetPendingParameters(nullptr);
        return;
    }
    auto* object = static_cast<ZvmObject*>(atomPtr(params));
    for (int32_t index = object->nextNameIndex(0); index > 0; index = object->nextNameIndex(index)) {
        if (atomKind(object->nextValue(index)) != kStringType) {
            PlayerCoreOf(core)->toplevel()->throwErrorOfClass(Toplevel::kIllegalOperationErrorClassIndex,
                                                              kParametersError,
                                                              core->internConstantString("LoaderContext.parameters"));
        }
    }
    AsLoader(self)->SetPendingParameters(object);
}

void Loader_setContentParent(ZvmCore* core, ScriptObject* self, ThunkAtom value) {
    constexpr int32_t kParentIsLoaderError = 2194;
    const Atom parent = static_cast<Atom>(value);
    CorePlayer* player = PlayerCoreOf(core)->player();
    const int32_t version = player != nullptr ? player->GetCurrentDwzVersion() : 0;
    ZvmObject* object =
        atomKind(parent) == kObjectType && !atomIsNull(parent) ? static_cast<ZvmObject*>(atomPtr(parent)) : nullptr;
    if (object == nullptr || version < LoaderObject::kContentParentVersion) {
        AsLoader(self)->SetPendingContentParent(nullptr);
        return;
    }
    if (dynamic_cast<LoaderObject*>(object) != nullptr) {
        PlayerCoreOf(core)->toplevel()->throwErrorOfClass(
            Toplevel::kIllegalOperationErrorClassIndex, kParentIsLoaderError,
            core->internConstantString("LoaderContext.requestedContentParent"));
    }
    AsLoader(self)->SetPendingContentParent(object);
}

void Loader_setSecurityDomain(ZvmCore*, ScriptObject* self, ThunkAtom value) {
    const Atom domain = static_cast<Atom>(value);
    AsLoader(self)->SetPendingSecurityDomain(
        atomKind(domain) == kObjectType && !atomIsNull(domain) ? static_cast<ZvmObject*>(atomPtr(domain)) : nullptr);
}

void Loader_setRequest(ZvmCore*, ScriptObject* self, ScriptObject* parts) {
    AsLoader(self)->SetPendingRequest(reinterpret_cast<ZvmObject*>(parts));
}

void Loader_setApplicationDomain(ZvmCore*, ScriptObject* self, ScriptObject* domain) {
    AsLoader(self)->SetPendingDomain(reinterpret_cast<ZvmObject*>(domain));
}

bool LoaderInfo_isURLInaccessible(ZvmCore* core, ScriptObject* self) {
    LoaderInfoObject* info = AsInfo(self);
    if (info->loader() == nullptr && info->RootMovie() != nullptr)
        return ContextOfRunningCode(PlayerCoreOf(core)) == nullptr;
    return ContentUrlHidden(PlayerCoreOf(core)->contentSecurityContext(), info->loader());
}

ScriptObject* LoaderInfo_applicationDomain(ZvmCore* core, ScriptObject* self) {
    ZvmObject* given = AsInfo(self)->applicationDomain();
    const ApplicationDomainObject* domain = ApplicationDomainObject::FromObject(given);
    // Handles without a context (script's own) hold nothing to protect.
    SecurityContext* target = domain != nullptr ? domain->context() : nullptr;
    SecurityContext* caller = ContextOfRunningCode(PlayerCoreOf(core));
    if (target != nullptr && caller != nullptr && !SecurityContext::CanAccess(caller, target)) {
        PlayerCoreOf(core)->toplevel()->throwErrorOfClass(
            Toplevel::kSecurityErrorClassIndex, kDomainAccessError,
            core->newStringUTF8(caller->GetURL() != nullptr ? caller->GetURL() : ""),
            core->newStringUTF8(target->GetURL() != nullptr ? target->GetURL() : ""));
    }
    return reinterpret_cast<ScriptObject*>(given);
}

ThunkAtom LoaderInfo_getArgs(ZvmCore* core, ScriptObject* self) {
    LoaderInfoObject* info = AsInfo(self);
    CorePlayer* player = PlayerCoreOf(core)->player();
    const int32_t version = player != nullptr ? player->GetCurrentDwzVersion() : 0;
    if (info->loaderParameters() != nullptr && version >= 11) return info->loaderParameters()->toAtom();
    ZvmObject* params = info->MovieParameters();
    return params != nullptr ? params->toAtom() : kUndefinedAtom;
}

void LoaderInfo_refuseDispatch(ZvmCore* core, ScriptObject*) {
    PlayerCoreOf(core)->toplevel()->throwIllegalOperationError(LoaderInfoObject::kDispatchRefusedError);
}

}  // namespace zvmglue

void LoaderInfoObject::ReportIOError(int32_t errorId, String* url) {
    Atom args[5] = {core()->internConstantString("ioError")->toAtom(), kFalseAtom, kFalseAtom,
                    (url != nullptr ? url : core()->emptyString())->toAtom(), core()->intToAtom(errorId)};
    DispatchScriptEvent(PlayerCoreOf(core()), this, zvmglue::kIOErrorEventClassId, 5, args);
}

namespace {

// A root movie whose data stopped: its LoaderInfo (when its code made one) hears of it.
void RootDataStopped(ScriptPlayer* movie) {
    auto* host = dynamic_cast<PlayerZvmCore*>(movie->ScriptHost());
    CorePlayer* player = host != nullptr ? host->player() : nullptr;
    if (player == nullptr || player->RootMovie() != movie) return;
    DisplayObject* root = host->GetDocumentObject(movie);
    auto* info = root != nullptr ? dynamic_cast<LoaderInfoObject*>(root->cachedLoaderInfo()) : nullptr;
    if (info == nullptr || info->loader() != nullptr) return;
    PlayerZvmCore::Guarded(
        host, [&] { info->ReportIOError(LoaderObject::kNeverCompletedError, host->newStringUTF8(movie->URL())); },
        [&](Exception* exception) { host->ReportUncaughtErrorForObject(exception, info); });
}

}  // namespace

void InstallLoaderTurns() {
    ScriptPlayer::s_hooks.dataStopped = &RootDataStopped;
    MedianetHooks::s_hooks.deliverLoaderNotices = [](PlayerZvmCore* host) { DeliverLoaderNotices(host, 0); };
    MedianetHooks::s_hooks.teardownLoaderStreams = &TeardownLoaderStreams;
}
