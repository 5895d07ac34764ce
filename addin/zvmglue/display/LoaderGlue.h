#pragma once
// Loader: a display container that loads one movie or image over HTTP (or from bytes) and shows
// it as its only child; LoaderInfo: the record of that content and the target of every load
// event. A load runs as a LoaderURLStream (the HTTP fetch, and a collector root over its loader so
// that a loading loader stays alive without a script reference) that DeliverLoaderNotices steps
// on the script thread; content movies are LoadedMovie timelines bound to the node of the
// content's MovieClip; PNG, JPEG and GIF content is a Bitmap over the decoded pixels.
//
// Events on contentLoaderInfo, in order: "open", "progress" (the total once known, then after
// every block), then at the end "init", "httpStatus" (when a status arrived) and "complete";
// a failure is "httpStatus" (when known) and "ioError" (2035 before the response opened, 2036
// after it, 2124 for content of no known kind). A load imported into the caller's security domain
// asks the player's permission check first; a refusal is "securityError" 2048 instead.

#include <cstdint>
#include <string>
#include <vector>

#include "core/splay/ScriptPlayer.h"
#include "vm/core/ClassClosure.h"
#include "zvmglue/display/ContainerGlue.h"
#include "zvmglue/display/LoaderHooks.h"
#include "zvmglue/events/EventDispatcherGlue.h"
#include "zvmglue/host/CallersDomainMark.h"
#include "zvmglue/medianet/LoadedContent.h"

class DisplayList;
class CocoaURLStreamProvider;
class LoaderInfoObject;
class LoaderObject;
class LoaderURLStream;
class PolicyFileManager;
class PlayerZvmCore;
class SecurityContext;
class SecurityDomain;

// The timeline of loaded movie content. A script-VM movie's main timeline gets its object from
// the host as the root movie's does (of its document class, else a MovieClip), which the host
// hands to the loader as its content; a legacy movie shows in a ZVM1Movie the loader makes.
// Loaded bytes and content imported into its loader's security domain run in the world of the
// loading code's domain (its CallersDomainMark).
class LoadedMovie final : public ScriptPlayer, public CallersDomainMark {
public:
    // The loader owns the movie: the back reference lives as long as the movie.
    LoadedMovie(CorePlayer* player, LoaderObject* loader) : ScriptPlayer(player), m_loader(loader) {}
    // The movie's objects go below root, on display.
    void BindRoot(DisplayList* display, SObject* root);
    // The host made the main timeline's object: it becomes the loader's content.
    void ContentReady(DisplayObject* root);

private:
    LoaderObject* m_loader;
};

class LoaderObject : public ContainerObject {
public:
    enum State : int32_t { kIdle = 0, kLoading = 1, kInitDispatched = 2, kCompleteOwed = 3, kWaitingForDecode = 4 };
    static constexpr int32_t kNeverOpenedError = 2035;
    static constexpr int32_t kNeverCompletedError = 2036;
    static constexpr int32_t kUnknownContentError = 2124;
    // Callers from this content version on may ask for another parent of the content.
    static constexpr int32_t kContentParentVersion = 11;
    static inline LoaderHooks s_hooks;

    LoaderObject(VTable* vtable, ZvmObject* delegate);
    ~LoaderObject() override;

    void Init();
    // The context of the code that made the loader: the loading side of its content.
    SecurityContext* ownerContext() const { return m_ownerContext; }
    LoaderInfoObject* info() const;
    DisplayObject* content() const;
    int32_t state() const { return m_state; }
    int32_t contentKind() const { return m_contentKind; }
    const zvmglue::ContentExtent& extent() const { return m_extent; }
    LoadedMovie* movie() const { return m_movie; }
    String* url() const { return m_url; }
    // The address the response finally came from, empty before it ended.
    const char* responseUrl() const { return m_responseUrl != nullptr ? m_responseUrl->c_str() : nullptr; }
    // Content imported from bytes, or data that is not a movie, trusts its loader.
    bool contentTrusts() const { return m_fromBytes || m_contentKind != kContentMovie; }
    bool fromBytes() const { return m_fromBytes; }
    // The whole file of the content that completed last, or null.
    const std::vector<uint8_t>* file() const { return m_file; }

    // The parameters the next load gives its content (LoaderContext.parameters, checked first).
    void SetPendingParameters(ZvmObject* params) { m_pendingParams = params; }
    // The container the next load's content goes into instead of this loader (version 11 callers).
    void SetPendingContentParent(ZvmObject* parent) { m_pendingParent = parent; }
    // The application domain of the next load (the context's), recorded for contentLoaderInfo.
    void SetPendingDomain(ZvmObject* domain) { m_pendingDomain = domain; }
    // The LoaderContext.securityDomain of the next load, checked by Load.
    void SetPendingSecurityDomain(ZvmObject* domain) { m_pendingSecurityDomain = domain; }
    // What the next load's URLRequest sends besides its address (see LoaderRequest.h), or null.
    void SetPendingRequest(ZvmObject* parts) { m_pendingRequest = parts; }
    // The response offers its body as a download (movies so offered are refused).
    void SetOfferedAsDownload(bool offered) { m_offeredAsDownload = offered; }
    // Whether the loading code may read the content's bytes: the player's check of the address
    // (kCheckNowAllowed, kCheckNowUndecided or kCheckNowRefused), or with checkPolicyFile the
    // policy files' answer (unknown until it came); content from bytes is the caller's own.
    static constexpr int32_t kContentAccessUnknown = 0;
    static constexpr int32_t kContentAccessAllowed = 1;
    static constexpr int32_t kContentAccessRefused = 4;
    int32_t contentAccess() const { return m_contentAccess; }
    // Whether the calling code may take the installed content's pixels: always for a movie
    // (a movie opens itself to other sites with its own grants, and every movie's code runs in
    // one context here), for an image only where its site allowed the loading code in.
    bool ContentReadable() const;
    // allowCodeImport counts only with a security domain: other address loads may always run
    // the movies they bring.
    // engine: the transfer runs on the media engine's network session (AVLoader, and every load
    // of content whose context uses that network).
    // The JPEG deblocking filter of the next load's context (0: the file's own).
    void SetDeblockingFilter(double filter);
    void Load(String* url, bool checkPolicyFile, String* policy, bool allowCodeImport = true, bool engine = false);
    void LoadBytes(ZvmObject* bytes, bool checkPolicyFile, bool hasSecurityDomain, String* policy,
                   bool allowCodeImport);
    void Close();
    // collect: with stop, the collector is asked for a full collection.
    void Unload(bool stop, bool collect = false);

    // ---- The stream's notices, on the script thread.
    void OnOpen(int64_t declaredLength);
    // False when the content is refused (too large): the load has failed then.
    bool OnData(const uint8_t* bytes, size_t length);
    void OnComplete();
    // reason: why a local load failed (told on the error output and in the event's text).
    void OnFailed(int32_t errorId, int32_t status, const std::string& reason = {});
    // The permission check refused the request: "securityError" with the id, no I/O error.
    void OnSecurityRefused(int32_t errorId);
    // The host goes with the load running: the loader forgets it without events.
    void ForgetStream() { m_stream = nullptr; }
    // The content movie's main timeline object, made by the host while the movie's first frame
    // ran: installed as the content.
    void OnContentReady(DisplayObject* root);

private:
    void StartLoad();
    // LoaderContext.securityDomain: SecurityError 2142 for a caller that is not remote, 2113 for
    // another domain than the caller's own.
    void CheckSecurityDomain(ZvmObject* domain, SecurityContext* caller, String* url);
    // The security domain whose world the content movie's code runs in (null: the player's own).
    const SecurityDomain* ContentSecurityDomain(CorePlayer* player) const;
    // A relative address made absolute against the calling code's.
    String* ResolveAgainstCaller(String* url, SecurityContext* caller);
    void SetPolicy(String* policy);
    void RemoveContent();
    void ReleaseStream();
    void DropContentMovie(bool forgetInToplevel);
    void Install(DisplayObject* root);
    // The content into the requested parent through its own addChild; false when that threw (the
    // content then goes into this loader and "asyncError" tells why).
    void InstallInParent(DisplayObject* root, ZvmObject* parent);
    void DispatchOnInfo(const char* type);
    void DispatchHttpStatus();
    // checkPolicyFile: the stream waits for the target's policy files, whose answer starts it.
    void AskPolicyFiles(PolicyFileManager* files, LoaderURLStream* stream, SecurityContext* caller);
    static void StartAfterPolicy(uint64_t serial, bool allowed);
    // Ends the load with securityError 2190 when it brings a movie offered as a download.
    bool RefusedAsDownload(int32_t kind);
    // Ends the load with securityError 3226 when it brings a movie whose code may not be imported.
    bool RefusedCodeImport(int32_t kind);

    int32_t m_state = kIdle;
    int32_t m_policy = 0;
    int32_t m_httpStatus = -1;
    int64_t m_bytesLoaded = 0;
    int64_t m_bytesTotal = 0;
    int32_t m_contentKind = 0;
    bool m_fromBytes = false;
    bool m_allowCodeImport = true;
    // The JPEG deblocking strength of the current load (8.8 fixed point).
    uint16_t m_deblocking = 0;
    // What the next content movie is told of the world it runs in.
    bool m_runsInCallersDomain = false;
    const SecurityDomain* m_callersDomain = nullptr;
    SecurityContext* m_ownerContext = nullptr;
    bool m_extentChecked = false;
    // The content movie takes its data (its first frame's scripts run); a drop asked meanwhile
    // waits until it is done.
    bool m_feedingMovie = false;
    bool m_dropOwed = false;
    bool m_offeredAsDownload = false;
    int32_t m_contentAccess = kContentAccessUnknown;
    zvmglue::ContentExtent m_extent;
    LoaderURLStream* m_stream = nullptr;
    LoadedMovie* m_movie = nullptr;
    DisplayList* m_display = nullptr;
    std::vector<uint8_t>* m_received = nullptr;
    std::vector<uint8_t>* m_file = nullptr;
    std::string* m_responseUrl = nullptr;

#define LOADER_OBJECT_FIELDS(F)                                                                                        \
    F(zvm::RCMember<ZvmObject>, m_content)                                                                             \
    F(zvm::RCMember<ZvmObject>, m_info)                                                                                \
    F(zvm::RCMember<String>, m_url)                                                                                    \
    F(zvm::RCMember<ZvmObject>, m_pendingParams)                                                                       \
    F(zvm::RCMember<ZvmObject>, m_pendingParent)                                                                       \
    F(zvm::RCMember<ZvmObject>, m_contentParent)                                                                       \
    F(zvm::RCMember<ZvmObject>, m_pendingDomain)                                                                       \
    F(zvm::RCMember<ZvmObject>, m_pendingSecurityDomain)                                                               \
    F(zvm::RCMember<ZvmObject>, m_pendingRequest)
    ZVM_GC_FIELDS(ContainerObject, LOADER_OBJECT_FIELDS)

    friend class LoaderInfoObject;
};

class LoaderInfoObject final : public EventDispatcherObject {
public:
    static constexpr int32_t kImageHasNoHeaderError = 2098;
    static constexpr int32_t kBytesRefusedError = 2121;
    static constexpr int32_t kNotInitializedError = 2099;
    static constexpr int32_t kDispatchRefusedError = 2118;
    // Callers up to this content version read loader and content only once the init step ran.
    static constexpr int32_t kLastVersionReadingOnlyInitialised = 9;

    LoaderInfoObject(VTable* vtable, ZvmObject* delegate) : EventDispatcherObject(vtable, delegate) {}

    void SetLoader(LoaderObject* loader) { m_loader = loader; }
    LoaderObject* loader() const { return static_cast<LoaderObject*>(m_loader.get()); }
    // The root display object of a movie no Loader loaded, whose object this is.
    void SetRootContent(ZvmObject* root) { m_rootContent = root; }
    ZvmObject* rootContent() const { return m_rootContent; }
    // That root's movie; null for a loader's object.
    ScriptPlayer* RootMovie() const;
    // The start of every load and unload: the values of the last content go.
    void Reset();
    // The init step: the values from the content, then initialised.
    void Fill();
    // The header values of a movie (also of one no Loader loaded: the root's); initialised.
    void SetMovieValues(ScriptPlayer* movie);
    bool initialised() const { return m_initialised; }
    bool isMovie() const { return m_isMovie; }
    double width() const { return m_width; }
    double height() const { return m_height; }
    int32_t dwzVersion() const { return m_dwzVersion; }
    int32_t scriptVersion() const { return m_scriptVersion; }
    double frameRate() const { return m_frameRate; }
    String* contentType() const { return m_contentType; }
    // The content's file (a root movie's data) as a byte array, made on first use and filled when
    // its length differs; null without a completed file.
    ZvmObject* Bytes();
    void SetLoaderParameters(ZvmObject* params) { m_loaderParams = params; }
    void SetApplicationDomain(ZvmObject* domain) { m_domain = domain; }
    ZvmObject* applicationDomain() const { return m_domain; }
    ZvmObject* loaderParameters() const { return m_loaderParams; }
    // The objects the two sides offer each other; a new load's content offers none yet.
    ZvmObject* sandboxBridge(bool parent) const { return parent ? m_parentBridge : m_childBridge; }
    // The context whose script set the bridge (readers in it get the object itself).
    SecurityContext* sandboxBridgeSetter(bool parent) const { return parent ? m_parentSetter : m_childSetter; }
    void SetSandboxBridge(bool parent, ZvmObject* bridge, SecurityContext* setter) {
        (parent ? m_parentBridge : m_childBridge) = bridge;
        (parent ? m_parentSetter : m_childSetter) = setter;
    }
    // Tells the listeners that the described movie's data stopped: ioError with the id and the
    // movie's address.
    void ReportIOError(int32_t errorId, String* url);
    // A blocked bridge reads as null to every context but its setter's; each reset unblocks it.
    bool sandboxBridgeBlocked(bool parent) const { return parent ? m_parentBlocked : m_childBlocked; }
    void BlockSandboxBridge(bool parent, bool blocked) { (parent ? m_parentBlocked : m_childBlocked) = blocked; }
    // The content's own parameters: the pairs of its address's query, made on first use once the
    // content is in; null before.
    ZvmObject* MovieParameters();
    int64_t bytesLoaded = 0;
    int64_t bytesTotal = 0;

private:
    bool m_initialised = false;
    bool m_isMovie = false;
    double m_width = 0;
    double m_height = 0;
    int32_t m_dwzVersion = 0;
    int32_t m_scriptVersion = 0;
    double m_frameRate = 0;
    SecurityContext* m_parentSetter = nullptr;
    SecurityContext* m_childSetter = nullptr;
    bool m_parentBlocked = false;
    bool m_childBlocked = false;

#define LOADER_INFO_OBJECT_FIELDS(F)                                                                                   \
    F(zvm::RCMember<ZvmObject>, m_loader)                                                                              \
    F(zvm::RCMember<String>, m_contentType)                                                                            \
    F(zvm::RCMember<ZvmObject>, m_bytes)                                                                               \
    F(zvm::RCMember<ZvmObject>, m_loaderParams)                                                                        \
    F(zvm::RCMember<ZvmObject>, m_movieParams)                                                                         \
    F(zvm::RCMember<ZvmObject>, m_domain)                                                                              \
    F(zvm::RCMember<ZvmObject>, m_parentBridge)                                                                        \
    F(zvm::RCMember<ZvmObject>, m_childBridge)                                                                         \
    F(zvm::RCMember<ZvmObject>, m_rootContent)
    ZVM_GC_FIELDS(EventDispatcherObject, LOADER_INFO_OBJECT_FIELDS)
};

class LoaderClass final : public ClassClosure {
public:
    explicit LoaderClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);
};

class LoaderInfoClass final : public ClassClosure {
public:
    explicit LoaderInfoClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);
};

// The security context of the code that runs now: a loaded movie's own (its grants are its own),
// else the content's shared one (the root movie's code, and content that runs in its loader's
// domain).
SecurityContext* ContextOfRunningCode(PlayerZvmCore* host);
// The same for the given code context (the content's shared context for no movie's code).
SecurityContext* ContextOfCode(PlayerZvmCore* host, const ExecContext* code);

// SecurityError of the verdict for code that may not read the loader's content, texts operation,
// the caller's URL and the content's URL ("unknown URL" before one is known).
[[noreturn]] void ThrowContentAccessRefused(PlayerZvmCore* host, LoaderObject* loader, const char* operation,
                                            int32_t verdict);

// Steps every load of the host's loaders and runs their events on the script thread; with
// waitMs > 0 and nothing to deliver, first waits up to that long for network activity. Answers
// the number of loads still running.
int32_t DeliverLoaderNotices(PlayerZvmCore* host, int32_t waitMs);
// The player's frame: every content movie of the host's loaders moves one frame on (those that
// play), before the frame's broadcasts and script work.
void AdvanceLoadedMovies(PlayerZvmCore* host);
// Before the views are drawn: what script changed in content movies since is drawn again.
void ShowLoadedContentChanges(PlayerZvmCore* host);
// A response that brings no byte for this long ends its load with an I/O error (30 s unless
// set; tests shorten it).
void SetLoaderStallTimeout(int32_t seconds);
// The host goes: its loads end without events (their fetches close) and their loaders forget them.
void TeardownLoaderStreams(PlayerZvmCore* host);
