#pragma once
// URLStream: a script's HTTP(S) or local file load read as bytes while they arrive. The script object
// (URLStreamObject) keeps the bytes not yet read; one ScriptURLStream per load stands between it
// and the transfer (a CocoaURLStreamProvider stepped on the script thread; AVScriptURLStream runs it on the
// media engine's network session instead) and turns what arrived into the object's events on the
// script thread (DeliverURLStreamNotices, from the player's idle step).
//
// Every check is the player's, made before a byte is sent: the URL check at load (a refusal
// throws), then the data-access check, which the target's policy files may decide later; a
// refusal is "securityError" 2048 (2170 for a request with custom headers). Events, in order:
// "open", "progress" (the total once known, then after every block), then "httpStatus" and
// "complete", or "httpStatus" and "ioError" 2032.

#include <cstdint>
#include <string>
#include <vector>

#include "vm/core/ClassClosure.h"
#include "vm/core/builtins/DataIOBase.h"
#include "vm/memory/GCRoot.h"
#include "zvmglue/events/EventDispatcherGlue.h"

class ArrayObject;
class PlayerZvmCore;
class ScriptURLStream;
class SecurityContext;
class String;

// The bytes of a load that script has not read yet.
class URLStreamData final : public DataInput {
public:
    URLStreamData(Toplevel* top, ZvmCore* core) : m_top(top), m_core(core) {}
    Toplevel* toplevel() const override { return m_top; }
    ZvmCore* core() const override { return m_core; }
    uint32_t available() override { return static_cast<uint32_t>(m_bytes.size() - m_position); }
    void read(void* destination, uint32_t count) override;
    const uint8_t* peekAvailable() override { return available() > 0 ? m_bytes.data() + m_position : nullptr; }
    // Appends, dropping what was read; false when the load would keep more than the content limit.
    bool Append(const uint8_t* bytes, size_t length);
    // The unread bytes, and their replacement (a verified library's payload for its container).
    std::vector<uint8_t> Unread() const { return {m_bytes.begin() + long(m_position), m_bytes.end()}; }
    void Replace(std::vector<uint8_t> bytes) {
        m_bytes = std::move(bytes);
        m_position = 0;
    }

private:
    Toplevel* m_top;
    ZvmCore* m_core;
    std::vector<uint8_t> m_bytes;
    size_t m_position = 0;
};

class URLStreamObject : public EventDispatcherObject {
public:
    static constexpr int32_t kStreamError = 2032;
    static constexpr int32_t kNoStreamError = 2029;
    static constexpr int32_t kDigestRefusedError = 2042;
    static constexpr int32_t kSignedDigestError = 2034;
    static constexpr int32_t kSignedContainerError = 2046;
    static constexpr int32_t kLoadRefusedError = 2048;
    static constexpr int32_t kHeadersRefusedError = 2170;

    URLStreamObject(VTable* vtable, ZvmObject* delegate) : EventDispatcherObject(vtable, delegate) {}
    ~URLStreamObject() override;

    // engine: the transfer runs on the media engine's network session.
    // digest: the SHA-256 (64 hexadecimal digits) a signed library's payload must have; only the
    // engine's transfer verifies one.
    void Load(ZvmObject* request, String* url, ArrayObject* parts, bool engine, String* digest = nullptr);
    // Ends the load (nothing more is reported) and drops the unread bytes.
    void Close();
    bool connected() const { return m_stream != nullptr; }
    // The unread bytes; EOFError 2030 for reads past them.
    URLStreamData* Data();
    // The Cookie header of the next engine load (null: none).
    void SetCookieHeader(const std::string* value);
    const std::string* cookieHeader() const { return m_cookieHeader; }

    // ---- The stream's notices, on the script thread.
    void OnOpen();
    // The declared length: "progress" when bytes came already.
    void OnTotal(int64_t total);
    // Appends and reports "progress"; false (after "ioError") when the bytes are refused.
    bool OnData(const uint8_t* bytes, size_t length, bool reportProgress = true);
    void OnHttpStatus(int32_t status);
    void OnComplete(int32_t status);
    // reason: why a local load failed (told on the error output and in the event's text).
    void OnFailed(int32_t status, const std::string& reason = {});
    // "httpStatus" with what arrived, then "securityError" with the id; the load ends.
    void OnSecurityRefused(int32_t errorId, int32_t status);
    // A signed library that did not verify: "ioError" with the id; the load ends.
    void OnSignedDataRefused(int32_t errorId);
    // The response's status, address and headers ("avHttpResponseStatus").
    void OnResponseStatus(int32_t status, const std::string& responseUrl, const std::string& headerBlock,
                          bool hasHeaders);
    void ForgetStream() { m_stream = nullptr; }
    ScriptURLStream* stream() const { return m_stream; }
    String* url() const { return m_url; }

private:
    void Dispatch(const char* type);
    void DispatchProgress();
    void ReleaseStream();

    ScriptURLStream* m_stream = nullptr;
    URLStreamData* m_data = nullptr;
    std::string* m_cookieHeader = nullptr;
    int64_t m_bytesLoaded = 0;
    int64_t m_bytesTotal = 0;
#define URL_STREAM_OBJECT_FIELDS(F) F(zvm::RCMember<String>, m_url)
    ZVM_GC_FIELDS(EventDispatcherObject, URL_STREAM_OBJECT_FIELDS)
};

class URLStreamClass final : public ClassClosure {
public:
    explicit URLStreamClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);
};

// What one load sends and what came back of its response, on the script thread.
struct URLStreamNotify {
    std::string url;
    std::string responseUrl;
    bool post = false;
    bool hasBody = false;
    std::string body;
    // "Name: value" lines separated by CR LF (the content type of a POST first).
    std::string headerLines;
    std::vector<std::string> headerNames;
    bool hasHeaders = false;
    int32_t status = 0;
    // "Name: value\n" lines of the response headers script may see.
    std::string responseHeaders;
    bool hasResponseHeaders = false;
    bool done = false;
    bool closed = false;
    // Whether the object had "httpResponseStatus" listeners when the load began.
    bool responseStatusListeners = false;
    SecurityContext* requestor = nullptr;
};

// One load of a script URLStream. Owned by the list the pump walks; released by its object
// (close, a new load, the end), freed by the pump once no delivery uses it.
class ScriptURLStream {
public:
    ScriptURLStream(PlayerZvmCore* host, URLStreamObject* owner);
    virtual ~ScriptURLStream();
    ScriptURLStream(const ScriptURLStream&) = delete;
    ScriptURLStream& operator=(const ScriptURLStream&) = delete;

    URLStreamNotify& notify() { return m_notify; }
    PlayerZvmCore* host() const { return m_host; }
    URLStreamObject* owner() const { return m_owner; }

    // The player's data-access check of the target, then the transfer; on the script thread.
    void Begin();
    // A load served without a transfer (a signed library from the local cache): true when it
    // was, and its events are told.
    virtual bool StartFromCache() { return false; }
    // The transfer itself once the checks allowed it; false when it could not start.
    virtual bool Start();
    // The digest of the signed library the load brings, and the cached copy's path (may be
    // empty); only the engine's stream takes one.
    virtual bool ExpectSignedLibrary(const uint8_t* /*digest*/, const std::string& /*cachePath*/) { return false; }
    // Runs the transfer as far as it goes without waiting (outside script).
    virtual void Step();
    // What arrived since, as the owner's events.
    virtual void Tick();
    // Stops the transfer; the owner hears nothing more.
    virtual void Detach();
    // The permission verdict (now, or from the policy files later).
    void OnPermission(bool allowed);

    bool dead() const { return m_dead; }
    bool begun() const { return m_begun; }
    bool waitingForPolicy() const { return m_waitingForPolicy; }
    uint64_t serial() const { return m_serial; }
    void SetSerial(uint64_t serial) { m_serial = serial; }

protected:
    // Asks the data-access check for url; answers through OnPermission (redirect: after a
    // redirect, whose refusal OnRedirectPermission hears instead).
    void AskPermission(const std::string& url, bool redirect);
    // The check of the address a redirected response came from: refused ends the load.
    virtual void OnRedirectPermission(bool allowed);
    // The error step: "httpStatus" and "ioError" 2032 (nothing once closed or the host goes).
    void Fail();

    URLStreamNotify m_notify;
    PlayerZvmCore* m_host;
    URLStreamObject* m_owner;
    zvm::GCRoot m_root;
    bool m_dead = false;

private:
    friend void DropURLStream(ScriptURLStream* stream);
    class CocoaURLStreamProvider* m_fetch = nullptr;
    bool m_begun = false;
    bool m_openReported = false;
    bool m_waitingForPolicy = false;
    bool m_redirectCheck = false;
    bool m_redirectAsked = false;
    bool m_redirectAllowed = false;
    uint64_t m_serial = 0;
};

// Hands a new stream to the pump.
void AddURLStream(ScriptURLStream* stream);
// Marks the stream released (its owner gone); the pump frees it.
void DropURLStream(ScriptURLStream* stream);
// Starts the host's new loads and delivers what their transfers brought, on the script thread;
// answers the number of loads still running.
int32_t DeliverURLStreamNotices(PlayerZvmCore* host);
// The host goes: its loads stop without events.
void TeardownURLStreams(PlayerZvmCore* host);
