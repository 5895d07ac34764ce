#include "zvmglue/medianet/URLStreamGlue.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "core/CorePlayer/CorePlayer.h"
#include "core/Security/SecurityContext.h"
#include "core/SecurityPolicy/Sha256.h"
#include "core/player/CocoaURLStreamProvider.h"
#include "vm/core/String.h"
#include "vm/core/StringUtf8Buffer.h"
#include "vm/core/Toplevel.h"
#include "vm/core/ZvmCore.h"
#include "vm/core/builtins/ArrayObject.h"
#include "vm/core/builtins/ByteArrayData.h"
#include "vm/core/builtins/ByteArrayObject.h"
#include "zvmglue/events/ScriptEvents.h"
#include "zvmglue/host/PlayerToplevel.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/medianet/AVURLStreamGlue.h"
#include "zvmglue/medianet/LoadedContent.h"
#include "zvmglue/medianet/LoaderRequest.h"
#include "zvmglueNatives.h"

namespace {

constexpr int32_t kStallSeconds = 30;
constexpr int32_t kHeaderRefusedError = 2096;
// The data-access check of a load whose bytes script reads (exact domains).
constexpr int32_t kDataAccessKind = 1;

std::mutex g_streamsLock;
// guarded by g_streamsLock
std::vector<ScriptURLStream*>& Streams() {
    static std::vector<ScriptURLStream*> value;
    return value;
}
uint64_t g_serial = 0;  // guarded by g_streamsLock
thread_local int32_t t_delivering = 0;

void FreeDeadStreams(PlayerZvmCore* host) {
    std::vector<ScriptURLStream*> dead;
    {
        std::lock_guard<std::mutex> lock(g_streamsLock);
        auto keep = std::stable_partition(Streams().begin(), Streams().end(), [host](ScriptURLStream* stream) {
            return !(stream->dead() && stream->host() == host);
        });
        dead.assign(keep, Streams().end());
        Streams().erase(keep, Streams().end());
    }
    for (ScriptURLStream* stream : dead) delete stream;
}

// A policy files' answer for the stream of that serial, if it still waits.
void AnswerPermission(uint64_t serial, bool allowed);

struct PolicyAnswer {
    uint64_t serial;
    bool allowed;
};
// guarded by g_streamsLock
std::vector<PolicyAnswer>& Answers() {
    static std::vector<PolicyAnswer> value;
    return value;
}

}  // namespace

// ---- URLStreamData.

void URLStreamData::read(void* destination, uint32_t count) {
    checkAvailable(count);
    std::memcpy(destination, m_bytes.data() + m_position, count);
    m_position += count;
}

bool URLStreamData::Append(const uint8_t* bytes, size_t length) {
    if (m_position > 0) {
        m_bytes.erase(m_bytes.begin(), m_bytes.begin() + static_cast<std::ptrdiff_t>(m_position));
        m_position = 0;
    }
    if (static_cast<int64_t>(m_bytes.size() + length) > zvmglue::kMaxContentBytes) return false;
    m_bytes.insert(m_bytes.end(), bytes, bytes + length);
    return true;
}

// ---- URLStreamObject.

URLStreamObject::~URLStreamObject() {
    ReleaseStream();
    delete m_data;
    m_data = nullptr;
    delete m_cookieHeader;
    m_cookieHeader = nullptr;
    m_url = nullptr;
}

URLStreamData* URLStreamObject::Data() {
    if (m_data == nullptr) m_data = new URLStreamData(toplevel(), core());
    return m_data;
}

void URLStreamObject::SetCookieHeader(const std::string* value) {
    delete m_cookieHeader;
    m_cookieHeader = value != nullptr ? new std::string(*value) : nullptr;
}

void URLStreamObject::ReleaseStream() {
    ScriptURLStream* stream = m_stream;
    m_stream = nullptr;
    if (stream == nullptr) return;
    stream->Detach();
    DropURLStream(stream);
}

void URLStreamObject::Close() {
    if (m_stream == nullptr) toplevel()->throwIOError(kNoStreamError);
    ReleaseStream();
}

void URLStreamObject::Load(ZvmObject* request, String* url, ArrayObject* parts, bool engine, String* digest) {
    PlayerZvmCore* host = PlayerCoreOf(core());
    Toplevel* top = toplevel();
    ReleaseStream();
    delete m_data;
    m_data = nullptr;
    if (request == nullptr) top->throwTypeErrorNamed(2007, "request");
    SecurityContext* caller = host->contentSecurityContext();
    CorePlayer* player = host->player();
    if (caller == nullptr || player == nullptr) return;
    if (url == nullptr) url = core()->internConstantString("");
    // Relative addresses are the calling movie's.
    if (caller->GetURL()[0] != 0) {
        StringUtf8Buffer text(url);
        const std::string resolved = CorePlayer::MovieLoadURL(text.c_str(), caller->GetURL());
        if (!resolved.empty() && resolved != text.c_str())
            url = core()->newStringUTF8(resolved.c_str(), static_cast<int32_t>(resolved.size()));
    }
    int32_t verdict = 0;
    {
        StringUtf8Buffer text(url);
        verdict = player->CheckRequestURL(text.c_str(), caller, CorePlayer::kCheckDataLoad);
    }
    // The media stream's refusal names its operation and both addresses.
    if (verdict != CorePlayer::kURLAllowed && engine)
        top->throwErrorOfClass(Toplevel::kSecurityErrorClassIndex, RequestRefusalError(verdict),
                               core()->newStringUTF8("AVURLStream.load"), core()->newStringUTF8(caller->GetURL()), url);
    if (verdict != CorePlayer::kURLAllowed)
        top->throwErrorOfClass(Toplevel::kSecurityErrorClassIndex, RequestRefusalError(verdict), url);
    const RequestHeaderPolicy* headerPolicy = HeaderPolicyOf(caller);
    if (String* refused = RefusedRequestHeader(core(), parts, headerPolicy))
        top->throwArgumentError(kHeaderRefusedError, refused);
    // Content a redirect on the engine's network brought loads on that network too.
    engine = engine || caller->useEngineNetwork;
    uint8_t expected[kSha256DigestBytes];
    // Only the engine's transfer verifies a signed library; elsewhere it would complete unverified.
    if (digest != nullptr && (!engine || !ParseDigest(StringUtf8Buffer(digest).c_str(), expected)))
        top->throwIOError(kDigestRefusedError);
    m_url = url;
    m_bytesLoaded = 0;
    m_bytesTotal = 0;
    Data();
    ScriptURLStream* stream = engine ? NewAVScriptURLStream(host, this) : new ScriptURLStream(host, this);
    if (digest != nullptr) (void)stream->ExpectSignedLibrary(expected, CachedSignedLibrary(player, expected, caller));
    URLStreamNotify& notify = stream->notify();
    LoaderRequestParts sent;
    ReadRequestParts(parts, &sent, headerPolicy);
    StringUtf8Buffer text(url);
    notify.url = sent.post ? std::string(text.c_str()) : WithQuery(text.c_str(), sent.data);
    notify.post = sent.post;
    notify.hasBody = sent.hasBody;
    if (sent.hasBody) notify.body = sent.data;
    notify.headerLines = sent.headerLines;
    notify.headerNames = sent.headerNames;
    notify.hasHeaders = sent.hasHeaders;
    notify.requestor = caller;
    notify.responseStatusListeners = HasListeners(core()->internConstantString("httpResponseStatus"), false);
    m_stream = stream;
    AddURLStream(stream);
}

void URLStreamObject::Dispatch(const char* type) {
    PlayerZvmCore* host = PlayerCoreOf(core());
    Atom args[3] = {host->internConstantString(type)->toAtom(), kFalseAtom, kFalseAtom};
    DispatchScriptEvent(host, this, zvmglue::kEventClassId, 3, args);
}

void URLStreamObject::DispatchProgress() {
    DispatchProgressEvent(core()->internConstantString("progress"), false, false, m_bytesLoaded, m_bytesTotal);
}

void URLStreamObject::OnOpen() { Dispatch("open"); }

void URLStreamObject::OnTotal(int64_t total) {
    m_bytesTotal = total;
    if (m_bytesLoaded > 0) DispatchProgress();
}

bool URLStreamObject::OnData(const uint8_t* bytes, size_t length, bool reportProgress) {
    if (!Data()->Append(bytes, length)) {
        ScriptURLStream* stream = m_stream;
        const int32_t status = stream != nullptr ? stream->notify().status : 0;
        OnFailed(status);
        return false;
    }
    m_bytesLoaded += static_cast<int64_t>(length);
    if (m_bytesTotal < m_bytesLoaded && m_bytesTotal > 0) m_bytesTotal = m_bytesLoaded;
    if (reportProgress) DispatchProgress();
    return true;
}

void URLStreamObject::OnHttpStatus(int32_t status) {
    const StringUtf8Buffer request(m_url != nullptr ? m_url.get() : core()->emptyString());
    const char* response = nullptr;
    if (m_stream != nullptr && !m_stream->notify().responseUrl.empty())
        response = m_stream->notify().responseUrl.c_str();
    DispatchHTTPStatusEvent(core()->internConstantString("httpStatus"), false, false, status, request.c_str(),
                            response != nullptr ? response : request.c_str());
}

void URLStreamObject::OnComplete(int32_t status) {
    ScriptURLStream* stream = m_stream;
    OnHttpStatus(status);
    // A listener that closed the stream hears nothing more.
    if (m_stream != stream || stream == nullptr) return;
    ReleaseStream();
    Dispatch("complete");
}

void URLStreamObject::OnFailed(int32_t status, const std::string& reason) {
    PlayerZvmCore* host = PlayerCoreOf(core());
    ScriptURLStream* stream = m_stream;
    OnHttpStatus(status);
    if (m_stream != stream || stream == nullptr) return;
    ReleaseStream();
    String* text = m_url != nullptr ? m_url.get() : host->internConstantString("");
    if (!reason.empty()) text = host->TellFailedLoad(kStreamError, StringUtf8Buffer(text).c_str(), reason);
    Atom args[5] = {host->internConstantString("ioError")->toAtom(), kFalseAtom, kFalseAtom, text->toAtom(),
                    host->intToAtom(kStreamError)};
    DispatchScriptEvent(host, this, zvmglue::kIOErrorEventClassId, 5, args);
}

void URLStreamObject::OnSignedDataRefused(int32_t errorId) {
    PlayerZvmCore* host = PlayerCoreOf(core());
    if (m_stream == nullptr) return;
    ReleaseStream();
    String* text = m_url != nullptr ? m_url.get() : host->internConstantString("");
    Atom args[5] = {host->internConstantString("ioError")->toAtom(), kFalseAtom, kFalseAtom, text->toAtom(),
                    host->intToAtom(errorId)};
    DispatchScriptEvent(host, this, zvmglue::kIOErrorEventClassId, 5, args);
}

void URLStreamObject::OnSecurityRefused(int32_t errorId, int32_t status) {
    PlayerZvmCore* host = PlayerCoreOf(core());
    // The message is a script string before any listener runs.
    String* message = nullptr;
    {
        std::string requestor;
        if (m_stream != nullptr && m_stream->notify().requestor != nullptr)
            requestor = m_stream->notify().requestor->GetURL();
        const StringUtf8Buffer target(m_url != nullptr ? m_url.get() : core()->emptyString());
        const std::string text = "Error #" + std::to_string(errorId) + ": Security sandbox violation: " + requestor +
                                 " cannot load data from " + target.c_str() + ".";
        message = host->newStringUTF8(text.c_str(), static_cast<int32_t>(text.size()));
    }
    ScriptURLStream* stream = m_stream;
    OnHttpStatus(status);
    if (m_stream != stream || stream == nullptr) return;
    ReleaseStream();
    Atom args[5] = {host->internConstantString("securityError")->toAtom(), kFalseAtom, kFalseAtom, message->toAtom(),
                    host->intToAtom(errorId)};
    DispatchScriptEvent(host, this, zvmglue::kSecurityErrorEventClassId, 5, args);
}

void URLStreamObject::OnResponseStatus(int32_t status, const std::string& responseUrl, const std::string& headerBlock,
                                       bool hasHeaders) {
    PlayerZvmCore* host = PlayerCoreOf(core());
    // Without a response there is no status to tell.
    if (m_stream == nullptr || status < 1) return;
    Atom headers = kNullAtom;
    if (hasHeaders) {
        ArrayObject* list = ArrayClass::newArray(toplevel()->getBuiltinClass(Toplevel::kArrayClassIndex), 0);
        ClassClosure* cls = host->GetPlayerClass(zvmglue::kURLRequestHeaderClassId);
        size_t at = 0;
        while (at < headerBlock.size()) {
            size_t end = headerBlock.find('\n', at);
            if (end == std::string::npos) end = headerBlock.size();
            const size_t colon = headerBlock.find(':', at);
            if (colon != std::string::npos && colon < end) {
                size_t value = colon + 1;
                while (value < end && headerBlock[value] == ' ') ++value;
                size_t valueEnd = end;
                if (valueEnd > value && headerBlock[valueEnd - 1] == '\r') --valueEnd;
                Atom args[3] = {
                    cls->toAtom(),
                    host->newStringUTF8(headerBlock.data() + at, static_cast<int32_t>(colon - at))->toAtom(),
                    host->newStringUTF8(headerBlock.data() + value, static_cast<int32_t>(valueEnd - value))->toAtom()};
                list->push(cls->construct(2, args));
            }
            at = end + 1;
        }
        headers = list->toAtom();
    }
    Atom args[6] = {host->internConstantString("avHttpResponseStatus")->toAtom(),
                    kFalseAtom,
                    kFalseAtom,
                    host->intToAtom(status),
                    host->newStringUTF8(responseUrl.c_str(), static_cast<int32_t>(responseUrl.size()))->toAtom(),
                    headers};
    DispatchScriptEvent(host, this, zvmglue::kAVHTTPStatusEventClassId, 6, args);
}

URLStreamClass::URLStreamClass(VTable* cvtable) : ClassClosure(cvtable, &createInstanceProc) {
    createPrototypeObject();
}

ClassClosure* URLStreamClass::create(VTable* cvtable) { return createNative<URLStreamClass>(cvtable); }

ZvmObject* URLStreamClass::createInstanceProc(ClassClosure* cls) { return newNativeInstance<URLStreamObject>(cls); }

// ---- ScriptURLStream.

ScriptURLStream::ScriptURLStream(PlayerZvmCore* host, URLStreamObject* owner)
    : m_host(host), m_owner(owner), m_root(host->gc(), &m_owner, sizeof m_owner) {}

ScriptURLStream::~ScriptURLStream() { delete m_fetch; }

void ScriptURLStream::Begin() {
    m_begun = true;
    if (StartFromCache()) return;
    AskPermission(m_notify.url, false);
}

void ScriptURLStream::AskPermission(const std::string& url, bool redirect) {
    CorePlayer* player = m_host->player();
    SecurityContext* caller = m_notify.requestor;
    int32_t verdict = player != nullptr && caller != nullptr
                          ? player->DataAccessVerdict(caller, url.c_str(), kDataAccessKind)
                          : CorePlayer::kAccessRefused;
    PolicyFileManager* files = verdict == CorePlayer::kAccessNeedsPolicy ? player->PolicyFiles() : nullptr;
    if (verdict == CorePlayer::kAccessNeedsPolicy && files == nullptr) verdict = CorePlayer::kAccessRefused;
    m_redirectCheck = redirect;
    if (verdict == CorePlayer::kAccessNeedsPolicy) {
        m_waitingForPolicy = true;
        LoaderRequestParts parts;
        parts.hasHeaders = m_notify.hasHeaders;
        parts.headerNames = m_notify.headerNames;
        const uint64_t serial = m_serial;
        AskTargetPolicyFiles(files, caller, url, parts, [serial](bool allowed) { AnswerPermission(serial, allowed); });
        return;
    }
    const bool allowed = verdict == CorePlayer::kAccessAllowed;
    if (!allowed && player != nullptr)
        player->TraceBlockedRequest(url.c_str(), caller != nullptr ? caller->GetURL() : "");
    if (redirect)
        OnRedirectPermission(allowed);
    else
        OnPermission(allowed);
}

void ScriptURLStream::OnPermission(bool allowed) {
    if (m_dead || m_owner == nullptr) return;
    if (!allowed) {
        m_owner->OnSecurityRefused(m_notify.hasHeaders ? URLStreamObject::kHeadersRefusedError
                                                       : URLStreamObject::kLoadRefusedError,
                                   m_notify.status);
        return;
    }
    if (!Start()) Fail();
}

void ScriptURLStream::OnRedirectPermission(bool allowed) {
    if (m_dead || m_owner == nullptr) return;
    if (allowed) {
        m_redirectAllowed = true;
        return;
    }
    m_owner->OnSecurityRefused(m_notify.hasHeaders ? URLStreamObject::kHeadersRefusedError
                                                   : URLStreamObject::kLoadRefusedError,
                               m_fetch != nullptr && m_fetch->status() > 0 ? m_fetch->status() : 0);
}

bool ScriptURLStream::Start() {
    m_fetch = new CocoaURLStreamProvider(m_notify.url, kStallSeconds, zvmglue::kMaxContentBytes);
    if (m_notify.post)
        m_fetch->SetPost(m_notify.body, m_notify.headerLines);
    else
        m_fetch->SetHeaderLines(m_notify.headerLines);
    return m_fetch->Start();
}

void ScriptURLStream::Step() {
    if (m_fetch != nullptr) m_fetch->Step(0);
}

void ScriptURLStream::Fail() {
    if (m_dead || m_owner == nullptr || m_notify.closed) return;
    // A player going down tells no listener of failures its ending caused.
    CorePlayer* player = m_host->player();
    if (player != nullptr && player->IsShuttingDown()) return;
    m_notify.done = true;
    m_owner->OnFailed(m_notify.status, m_fetch != nullptr && m_fetch->local() ? m_fetch->failureText() : std::string());
}

void ScriptURLStream::Tick() {
    if (m_dead || m_owner == nullptr) return;
    if (m_waitingForPolicy) {
        bool answered = false;
        bool allowed = false;
        {
            std::lock_guard<std::mutex> lock(g_streamsLock);
            for (auto it = Answers().begin(); it != Answers().end(); ++it) {
                if (it->serial != m_serial) continue;
                answered = true;
                allowed = it->allowed;
                Answers().erase(it);
                break;
            }
        }
        if (!answered) return;
        m_waitingForPolicy = false;
        if (!allowed && m_host->player() != nullptr)
            m_host->player()->TraceBlockedRequest(m_notify.url.c_str(),
                                                  m_notify.requestor != nullptr ? m_notify.requestor->GetURL() : "");
        if (m_redirectCheck)
            OnRedirectPermission(allowed);
        else
            OnPermission(allowed);
        return;
    }
    if (m_fetch == nullptr) return;
    if (m_fetch->opened() && !m_openReported) {
        // A body from another address than the one checked waits for the check of that one.
        if (m_fetch->redirected() && !m_redirectAllowed) {
            if (!m_redirectAsked) {
                m_redirectAsked = true;
                m_notify.responseUrl = m_fetch->responseUrl();
                AskPermission(m_notify.responseUrl, true);
            }
            if (!m_redirectAllowed) return;
        }
        m_openReported = true;
        m_notify.status = m_fetch->status();
        m_owner->OnOpen();
        if (m_dead) return;
        if (m_fetch->declaredLength() >= 0) m_owner->OnTotal(m_fetch->declaredLength());
        if (m_dead) return;
    }
    std::vector<uint8_t> data = m_fetch->TakeData();
    if (!data.empty() && (!m_owner->OnData(data.data(), data.size()) || m_dead)) return;
    if (!m_fetch->done()) return;
    m_notify.status = m_fetch->status() > 0 ? m_fetch->status() : 0;
    m_notify.responseUrl = m_fetch->responseUrl();
    m_notify.done = true;
    if (m_fetch->failure() == CocoaURLStreamProvider::Failure::kNone)
        m_owner->OnComplete(m_notify.status);
    else
        m_owner->OnFailed(m_notify.status, m_fetch->local() ? m_fetch->failureText() : std::string());
}

void ScriptURLStream::Detach() {
    m_notify.closed = true;
    m_owner = nullptr;
    if (m_fetch != nullptr) {
        delete m_fetch;
        m_fetch = nullptr;
    }
}

namespace {

void AnswerPermission(uint64_t serial, bool allowed) {
    std::lock_guard<std::mutex> lock(g_streamsLock);
    Answers().push_back({serial, allowed});
}

}  // namespace

void AddURLStream(ScriptURLStream* stream) {
    std::lock_guard<std::mutex> lock(g_streamsLock);
    stream->SetSerial(++g_serial);
    Streams().push_back(stream);
}

void DropURLStream(ScriptURLStream* stream) {
    stream->m_dead = true;
    stream->m_owner = nullptr;
    if (t_delivering == 0) FreeDeadStreams(stream->host());
}

int32_t DeliverURLStreamNotices(PlayerZvmCore* host) {
    std::vector<ScriptURLStream*> mine;
    {
        std::lock_guard<std::mutex> lock(g_streamsLock);
        for (ScriptURLStream* stream : Streams())
            if (stream->host() == host && !stream->dead()) mine.push_back(stream);
    }
    bool waiting = false;
    for (ScriptURLStream* stream : mine) waiting = waiting || stream->waitingForPolicy();
    // The policy files those loads wait for are read by the player's own loader.
    if (waiting && host->player() != nullptr) host->player()->StepPolicyFiles(0);
    for (ScriptURLStream* stream : mine) stream->Step();
    ++t_delivering;
    for (ScriptURLStream* stream : mine) {
        PlayerZvmCore::Guarded(
            host,
            [&] {
                if (!stream->begun())
                    stream->Begin();
                else
                    stream->Tick();
            },
            [&](Exception* exception) { host->ReportUncaughtError(exception, host->toplevel()); });
    }
    --t_delivering;
    FreeDeadStreams(host);
    int32_t running = 0;
    std::lock_guard<std::mutex> lock(g_streamsLock);
    for (ScriptURLStream* stream : Streams())
        if (stream->host() == host && !stream->dead()) ++running;
    return running;
}

void TeardownURLStreams(PlayerZvmCore* host) {
    std::vector<ScriptURLStream*> mine;
    {
        std::lock_guard<std::mutex> lock(g_streamsLock);
        auto keep = std::stable_partition(Streams().begin(), Streams().end(),
                                          [host](ScriptURLStream* stream) { return stream->host() != host; });
        mine.assign(keep, Streams().end());
        Streams().erase(keep, Streams().end());
    }
    for (ScriptURLStream* stream : mine) {
        if (URLStreamObject* owner = stream->owner()) owner->ForgetStream();
        stream->Detach();
        delete stream;
    }
}

// ---- Natives.

namespace zvmglue {

namespace {
URLStreamObject* Stream(ScriptObject* self) { return reinterpret_cast<URLStreamObject*>(self); }
}  // namespace

void URLStream_load(ZvmCore*, ScriptObject* self, ScriptObject* request, String* url, ScriptObject* parts, bool engine,
                    String* digest) {
    ArrayObject* array = parts != nullptr ? reinterpret_cast<ZvmObject*>(parts)->asArrayObject() : nullptr;
    Stream(self)->Load(reinterpret_cast<ZvmObject*>(request), url, array, engine, digest);
}

void URLStream_close(ZvmCore*, ScriptObject* self) { Stream(self)->Close(); }

bool URLStream_connected(ZvmCore*, ScriptObject* self) { return Stream(self)->connected(); }

uint32_t URLStream_bytesAvailable(ZvmCore*, ScriptObject* self) { return Stream(self)->Data()->available(); }

void URLStream_readBytes(ZvmCore* core, ScriptObject* self, ScriptObject* bytes, uint32_t offset, uint32_t length) {
    if (bytes == nullptr) PlayerCoreOf(core)->toplevel()->throwTypeErrorNamed(2007, "bytes");
    Stream(self)->Data()->readBytes(reinterpret_cast<ByteArrayObject*>(bytes)->data(), offset, length);
}

String* URLStream_readUTFBytes(ZvmCore*, ScriptObject* self, uint32_t length) {
    return Stream(self)->Data()->readUTFBytes(length);
}

}  // namespace zvmglue
