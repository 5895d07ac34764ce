// Socket's class object, its connection records and natives.
#include "zvmglue/medianet/SocketGlue.h"

#include <arpa/inet.h>
#include <atomic>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "core/CorePlayer/CorePlayer.h"
#include "core/PlayerHost/CoreGlobals.h"
#include "core/Security/SecurityContext.h"
#include "core/SecurityPolicy/PolicyFileManager.h"
#include "core/Settings/AdminSettings.h"
#include "core/telemetry/TelemetryTransport.h"
#include "vm/core/String.h"
#include "vm/core/StringUtf8Buffer.h"
#include "vm/core/Toplevel.h"
#include "vm/core/ZvmCore.h"
#include "vm/core/builtins/ByteArrayData.h"
#include "vm/core/builtins/ByteArrayObject.h"
#include "zvmglue/events/ScriptEvents.h"
#include "zvmglue/host/PlayerToplevel.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/host/ScriptHostHooks.h"
#include "zvmglue/medianet/PlatformSocket.h"
#include "zvmglue/system/PlayerTelemetryGlue.h"
#include "zvmglueNatives.h"

namespace {

constexpr int32_t kNetworkingNone = 2;
constexpr int32_t kNetworkingRefused = 2146;
constexpr int32_t kPortRefused = 2003;
constexpr int32_t kLocalWithFileRefused = 2010;
constexpr int32_t kNoRunningCode = 2000;
constexpr int32_t kSecurityMessageId = 2048;
constexpr int32_t kOutputProgressVersion = 13;
constexpr int32_t kDefaultVersion = 40;

// The records of each script thread (a worker's player runs on a thread of its own), used on that
// thread only; detached ones wait in the dead list while a delivery may still be inside them.
std::vector<SocketConnection*>& Connections() {
    static thread_local std::vector<SocketConnection*> value;
    return value;
}
std::vector<SocketConnection*>& Dead() {
    static thread_local std::vector<SocketConnection*> value;
    return value;
}
thread_local int32_t g_delivering = 0;
std::atomic<uint64_t> g_nextId{1};

// Error 2048's text: who asked, and for which host and port.
std::string SecurityErrorText(const char* requestorUrl, const char* host, int32_t port) {
    char text[1200];
    std::snprintf(text, sizeof text, "Error #%d: Security sandbox violation: %s cannot load data from %s:%d.",
                  kSecurityMessageId, requestorUrl, host, port);
    return text;
}

// The host as the policy URL names it: an address in its canonical form (IPv6 in brackets).
std::string PolicyHost(const std::string& host) {
    std::string literal = host;
    if (literal.size() >= 2 && literal.front() == '[' && literal.back() == ']')
        literal = literal.substr(1, literal.size() - 2);
    char text[INET6_ADDRSTRLEN] = {};
    in_addr v4{};
    if (inet_pton(AF_INET, literal.c_str(), &v4) == 1 && inet_ntop(AF_INET, &v4, text, sizeof text) != nullptr)
        return text;
    in6_addr v6{};
    if (inet_pton(AF_INET6, literal.c_str(), &v6) == 1 && inet_ntop(AF_INET6, &v6, text, sizeof text) != nullptr)
        return std::string("[") + text + "]";
    return host;
}

bool EqualNoCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// The administrator lets sockets reach this host (with sockets disabled, only the listed hosts).
bool SocketsAllowedTo(CorePlayer* player, const std::string& host) {
    CoreGlobals* globals =
        player != nullptr && player->globals() != nullptr ? player->globals() : CoreGlobals::Instance();
    if (globals == nullptr || !globals->settings().disableSockets) return true;
    for (const std::string& entry : globals->settings().enableSocketsTo)
        if (EqualNoCase(entry, host)) return true;
    return false;
}

void FreeDead() {
    if (g_delivering > 0) return;
    std::vector<SocketConnection*> dead;
    dead.swap(Dead());
    for (SocketConnection* record : dead) delete record;
}

SocketObject* Socket(ScriptObject* self) { return reinterpret_cast<SocketObject*>(self); }

PlayerToplevel* TopOf(ZvmCore* core) { return PlayerCoreOf(core)->toplevel(); }

int32_t DwzVersion(ZvmCore* core) {
    CorePlayer* player = PlayerCoreOf(core)->player();
    return player != nullptr ? player->GetCurrentDwzVersion() : kDefaultVersion;
}

void CheckNull(ZvmCore* core, const void* value) {
    if (value == nullptr) TopOf(core)->throwErrorOfClass(Toplevel::kTypeErrorClassIndex, 2007);
}

ByteArrayData& BytesOf(ScriptObject* bytes) { return reinterpret_cast<ByteArrayObject*>(bytes)->data(); }

}  // namespace

// ---- SocketConnection.

SocketConnection::SocketConnection(SocketObject* owner)
    : m_owner(owner), m_id(g_nextId.fetch_add(1)), m_socket(new PlatformSocket()), m_core(owner->core()) {
    setEndian(static_cast<uint32_t>(owner->endian()));
    setObjectEncoding(static_cast<uint32_t>(owner->objectEncoding()));
    Connections().push_back(this);
}

SocketConnection::~SocketConnection() {
    Connections().erase(std::remove(Connections().begin(), Connections().end(), this), Connections().end());
    delete m_socket;
}

Toplevel* SocketConnection::toplevel() const { return m_owner != nullptr ? m_owner->toplevel() : nullptr; }

ZvmCore* SocketConnection::core() const { return m_core; }

SocketConnection* SocketConnection::WithId(uint64_t id) {
    for (SocketConnection* record : Connections())
        if (record->m_id == id) return record;
    return nullptr;
}

bool SocketConnection::BeginConnect(const char* host, int32_t port, bool retry) {
    if (m_socket->closed() || m_owner == nullptr) return true;
    m_host = host != nullptr ? host : "";
    m_port = port;
    SocketObject* owner = m_owner;
    CorePlayer* player = PlayerCoreOf(m_core)->player();
    if (!SocketsAllowedTo(player, m_host)) {
        owner->OnSecurityError(m_host, port);
        m_failed = false;
        Detach();
        return true;
    }
    const SocketRequestor& who = owner->requestor();
    // The system's and trusted local content need no policy.
    if (who.systemDomain || who.sandboxType == SecurityContext::kLocalTrusted) {
        m_state = kByName;
        return m_socket->Connect(m_host.c_str(), port);
    }
    PolicyFileManager* files = player != nullptr ? player->PolicyFiles() : nullptr;
    if (files == nullptr) {
        // Nobody can read the host's policy: refused, reported when the time-out runs out.
        m_failed = true;
        return true;
    }
    auto request = std::make_unique<SecurityCheckRequest>();
    request->requestorUrl = who.url;
    request->targetUrl = "xmlsocket://" + PolicyHost(m_host) + ":" + std::to_string(port);
    request->localWithNetwork = who.sandboxType == SecurityContext::kLocalWithNetwork;
    request->domainMatch = !who.exactDomain && port >= 1024 ? 2 : 1;
    request->retry = retry;
    // The answer finds the record again by its id: one detached meanwhile hears nothing.
    const uint64_t id = m_id;
    request->socketCompletion = [id](bool allowed, const std::string& address) {
        if (SocketConnection* record = WithId(id)) record->OnPolicyResult(allowed, address);
    };
    // The check may answer at once, and the answer may end this record: nothing of it is used after.
    files->CheckRequest(std::move(request));
    return true;
}

void SocketConnection::OnPolicyResult(bool allowed, const std::string& address) {
    if (m_socket->closed() || m_owner == nullptr) return;
    if (!allowed) {
        // Reported by the script's time-out, which asks didFailureOccur.
        m_failed = true;
        return;
    }
    bool started = false;
    if (!address.empty()) {
        if (address == m_pinnedAddress) {
            m_owner->OnIOError();
            return;
        }
        m_state = kPinned;
        m_pinnedAddress = address;
        started = m_socket->ConnectAddress(address, m_host.c_str(), m_port);
    } else {
        m_state = kByName;
        started = m_socket->Connect(m_host.c_str(), m_port);
    }
    if (!started && !m_socket->closed()) m_owner->OnIOError();
}

void SocketConnection::Detach() {
    if (m_owner != nullptr) m_owner->ClearConnection(m_failed);
    m_owner = nullptr;
    m_socket->Close(false);
    Connections().erase(std::remove(Connections().begin(), Connections().end(), this), Connections().end());
    Dead().push_back(this);
    FreeDead();
}

void SocketConnection::read(void* destination, uint32_t count) {
    checkAvailable(count);
    std::memcpy(destination, m_input.data() + m_inputRead, count);
    m_inputRead += count;
}

void SocketConnection::write(const void* source, uint32_t count) {
    m_socket->Write(static_cast<const uint8_t*>(source), count);
}

void SocketConnection::PullReceived() {
    if (m_inputRead > 0) {
        m_input.erase(m_input.begin(), m_input.begin() + static_cast<long>(m_inputRead));
        m_inputRead = 0;
    }
    size_t room = kInputLimit - std::min(kInputLimit, m_input.size());
    size_t waiting = std::min(room, m_socket->received());
    if (waiting == 0) return;
    size_t start = m_input.size();
    m_input.resize(start + waiting);
    size_t got = m_socket->TakeReceived(m_input.data() + start, waiting);
    m_input.resize(start + got);
    if (got > 0) m_owner->OnSocketData(static_cast<uint32_t>(got));
}

void SocketConnection::Deliver() {
    PlatformSocket::Notice notice;
    while (m_owner != nullptr && m_socket->NextNotice(&notice)) {
        switch (notice.kind) {
        case PlatformSocket::kConnectResult: OnConnectResult(notice.failed); break;
        case PlatformSocket::kDataArrived:
            // A receive error ends the connection as an error, not as the peer's close.
            if (notice.failed) m_owner->OnIOError();
            break;
        case PlatformSocket::kPeerClosed: m_peerClosed = true; break;
        case PlatformSocket::kOutputProgress: m_owner->OnOutputProgress(notice.pending, notice.total); break;
        }
        if (m_owner != nullptr) PullReceived();
    }
    // Bytes held back while the input was full move in once the script read some; the peer's
    // end comes after everything it sent.
    if (m_owner != nullptr) PullReceived();
    if (m_owner != nullptr && m_peerClosed && m_socket->received() == 0) m_owner->OnClose();
}

void SocketConnection::OnConnectResult(bool failed) {
    if (m_owner == nullptr) return;
    if (failed && m_state == kPinned) {
        // The pinned address did not answer: a fresh attempt, checked again, by name.
        m_owner->OpenConnection(m_host.c_str(), m_port, true);
    } else if (failed) {
        m_owner->OnIOError();
    } else if (m_timedOut) {
        m_failed = true;
        Detach();
    } else {
        m_owner->OnConnect();
    }
}

int32_t DeliverSocketNotices(PlayerZvmCore* host) {
    std::vector<SocketConnection*> records = Connections();
    ++g_delivering;
    for (SocketConnection* record : records) {
        if (std::find(Connections().begin(), Connections().end(), record) == Connections().end()) continue;
        if (record->owner() == nullptr || record->core() != host) continue;
        PlayerZvmCore::Guarded(
            host, [&] { record->Deliver(); },
            [&](Exception* exception) { host->ReportUncaughtError(exception, host->toplevel()); });
    }
    --g_delivering;
    FreeDead();
    int32_t open = 0;
    for (SocketConnection* record : Connections()) {
        if (record->core() == host) ++open;
    }
    return open;
}

// ---- SocketObject.

SocketObject::~SocketObject() {
    if (m_connection != nullptr) m_connection->Detach();
    m_connection = nullptr;
}

SocketConnection* SocketObject::RequireConnection() {
    if (m_connection == nullptr) toplevel()->throwIOError(kNoConnection);
    return m_connection;
}

void SocketObject::setEndian(int32_t endian) {
    m_endian = endian;
    if (m_connection != nullptr) m_connection->setEndian(static_cast<uint32_t>(endian));
}

void SocketObject::setObjectEncoding(int32_t encoding) {
    m_objectEncoding = encoding;
    if (m_connection != nullptr) m_connection->setObjectEncoding(static_cast<uint32_t>(encoding));
}

void SocketObject::InternalConnect(String* host, int32_t port) {
    PlayerZvmCore* engine = PlayerCoreOf(core());
    SecurityContext* context = engine->RunningCodeSecurityContext();
    if (context == nullptr) toplevel()->throwErrorOfClass(Toplevel::kSecurityErrorClassIndex, kNoRunningCode);
    if (m_connection != nullptr) m_connection->Detach();
    CorePlayer* player = engine->player();
    if (player != nullptr && player->GetAllowNetworking() == kNetworkingNone) {
        toplevel()->throwErrorOfClass(Toplevel::kSecurityErrorClassIndex, kNetworkingRefused);
    }
    if (static_cast<uint32_t>(port) >= 65536) {
        toplevel()->throwErrorOfClass(Toplevel::kSecurityErrorClassIndex, kPortRefused);
    }
    char text[1024] = {};
    if (host != nullptr) {
        m_hostName = host;
        StringUtf8Buffer utf8(host);
        std::snprintf(text, sizeof text, "%s", utf8.c_str());
    }
    // No host: the host of the movie's own address (none when the movie has no address).
    if (text[0] == '\0') {
        const char* url = context->GetURL();
        const char* start = std::strstr(url, "://");
        if (start != nullptr) {
            start += 3;
            size_t length = std::strcspn(start, ":/?#");
            std::snprintf(text, sizeof text, "%.*s", static_cast<int>(std::min<size_t>(length, sizeof text - 1)),
                          start);
        }
    }
    if (context->GetSandboxType() == SecurityContext::kLocalWithFile) {
        toplevel()->throwErrorOfClass(Toplevel::kSecurityErrorClassIndex, kLocalWithFileRefused);
    }
    m_requestor = SocketRequestor{context->GetUrl(), context->GetActualUrl(), context->GetSandboxType(),
                                  context->UsesExactDomain(), context->IsSystemDomain()};
    OpenConnection(text, port, false);
}

void SocketObject::OpenConnection(const char* host, int32_t port, bool retry) {
    // The host is copied first: it may be the text of the record detached below.
    const std::string name = host != nullptr ? host : "";
    if (m_connection != nullptr) m_connection->Detach();
    m_failed = false;
    m_connection = new SocketConnection(this);
    SocketConnection* connection = m_connection;
    if (!connection->BeginConnect(name.c_str(), port, retry) && m_connection == connection) OnIOError();
}

void SocketObject::OnSecurityError(const std::string& host, int32_t port) {
    PlayerZvmCore* engine = PlayerCoreOf(core());
    const std::string text = SecurityErrorText(m_requestor.actualUrl.c_str(), host.c_str(), port);
    Atom args[5] = {engine->internConstantString("securityError")->toAtom(), kFalseAtom, kFalseAtom,
                    engine->newStringUTF8(text.c_str())->toAtom(), engine->intToAtom(kSecurityMessageId)};
    PlayerZvmCore::Guarded(
        engine, [&] { DispatchScriptEvent(engine, this, zvmglue::kSecurityErrorEventClassId, 5, args); },
        [&](Exception* exception) { engine->ReportUncaughtError(exception, engine->toplevel()); });
}

void SocketObject::InternalClose() {
    if (m_connection == nullptr || nestedObjectCalls != 0) toplevel()->throwIOError(kNoConnection);
    // Closed without the close notice; an attempt still under way ends as a failed one (an
    // "ioError", or after a pinned address the attempt by name, which is detached below too).
    const int32_t state = m_connection->platformSocket()->state();
    m_connection->platformSocket()->Close(false);
    if (state != PlatformSocket::kConnected && state != PlatformSocket::kClosed) m_connection->OnConnectResult(true);
    if (m_connection != nullptr) m_connection->Detach();
}

void SocketObject::Dispatch(const char* type) {
    PlayerZvmCore* host = PlayerCoreOf(core());
    Atom args[3] = {host->internConstantString(type)->toAtom(), kFalseAtom, kFalseAtom};
    PlayerZvmCore::Guarded(
        host, [&] { DispatchScriptEvent(host, this, zvmglue::kEventClassId, 3, args); },
        [&](Exception* exception) { host->ReportUncaughtError(exception, host->toplevel()); });
}

void SocketObject::OnConnect() { Dispatch("connect"); }

void SocketObject::OnSocketData(uint32_t count) {
    PlayerZvmCore* host = PlayerCoreOf(core());
    Atom args[5] = {host->internConstantString("socketData")->toAtom(), kFalseAtom, kFalseAtom,
                    host->doubleToAtom(count), host->intToAtom(0)};
    PlayerZvmCore::Guarded(
        host, [&] { DispatchScriptEvent(host, this, zvmglue::kProgressEventClassId, 5, args); },
        [&](Exception* exception) { host->ReportUncaughtError(exception, host->toplevel()); });
}

void SocketObject::OnClose() {
    Dispatch("close");
    if (m_connection != nullptr) m_connection->Detach();
}

void SocketObject::OnOutputProgress(uint32_t pending, uint32_t total) {
    if (DwzVersion(core()) < kOutputProgressVersion) return;
    PlayerZvmCore* host = PlayerCoreOf(core());
    Atom args[5] = {host->internConstantString("outputProgress")->toAtom(), kFalseAtom, kFalseAtom,
                    host->doubleToAtom(pending), host->doubleToAtom(total)};
    PlayerZvmCore::Guarded(
        host, [&] { DispatchScriptEvent(host, this, zvmglue::kOutputProgressEventClassId, 5, args); },
        [&](Exception* exception) { host->ReportUncaughtError(exception, host->toplevel()); });
}

void SocketObject::OnIOError() {
    PlayerZvmCore* host = PlayerCoreOf(core());
    Atom args[5] = {host->internConstantString("ioError")->toAtom(), kFalseAtom, kFalseAtom,
                    m_hostName != nullptr ? m_hostName->toAtom() : host->newStringUTF8("")->toAtom(),
                    host->intToAtom(kIOErrorId)};
    PlayerZvmCore::Guarded(
        host, [&] { DispatchScriptEvent(host, this, zvmglue::kIOErrorEventClassId, 5, args); },
        [&](Exception* exception) { host->ReportUncaughtError(exception, host->toplevel()); });
    if (m_connection != nullptr) m_connection->Detach();
}

SocketClass::SocketClass(VTable* cvtable) : ClassClosure(cvtable, &createInstanceProc) { createPrototypeObject(); }

ClassClosure* SocketClass::create(VTable* cvtable) { return createNative<SocketClass>(cvtable); }

ZvmObject* SocketClass::createInstanceProc(ClassClosure* cls) { return newNativeInstance<SocketObject>(cls); }

// ---- Natives.

namespace zvmglue {

bool Socket_connected(ZvmCore*, ScriptObject* self) {
    SocketConnection* connection = Socket(self)->connection();
    return connection != nullptr && connection->platformSocket()->state() == PlatformSocket::kConnected;
}

uint32_t Socket_bytesAvailable(ZvmCore*, ScriptObject* self) {
    return static_cast<uint32_t>(Socket(self)->RequireConnection()->inputCount());
}

uint32_t Socket_bytesPending(ZvmCore*, ScriptObject* self) {
    PlatformSocket* socket = Socket(self)->RequireConnection()->platformSocket();
    return socket->closed() ? 0 : static_cast<uint32_t>(socket->outputPending());
}

void Socket_internalConnect(ZvmCore*, ScriptObject* self, String* host, int32_t port) {
    Socket(self)->InternalConnect(host, port);
}

void Socket_internalClose(ZvmCore*, ScriptObject* self) { Socket(self)->InternalClose(); }

void Socket_flush(ZvmCore*, ScriptObject* self) { Socket(self)->RequireConnection()->platformSocket()->Send(); }

bool Socket_didFailureOccur(ZvmCore*, ScriptObject* self) {
    SocketConnection* connection = Socket(self)->connection();
    if (connection == nullptr) return Socket(self)->failed();
    connection->MarkTimedOut();
    return connection->failed();
}

String* Socket_internalGetSecurityErrorMessage(ZvmCore* core, ScriptObject*, String* host, int32_t port) {
    // The connecting code's own context: a loaded movie's, not the content's shared one.
    SecurityContext* context = PlayerCoreOf(core)->RunningCodeSecurityContext();
    char hostText[512] = {};
    if (host != nullptr) {
        StringUtf8Buffer utf8(host);
        std::snprintf(hostText, sizeof hostText, "%s", utf8.c_str());
    }
    return core->newStringUTF8(
        SecurityErrorText(context != nullptr ? context->GetActualURL() : "", hostText, port).c_str());
}

uint32_t Socket_getObjectEncoding(ZvmCore*, ScriptObject* self) {
    return static_cast<uint32_t>(Socket(self)->objectEncoding());
}

void Socket_setObjectEncoding(ZvmCore* core, ScriptObject* self, uint32_t value) {
    if (value != 0 && value != 3) TopOf(core)->throwErrorOfClass(Toplevel::kArgumentErrorClassIndex, 2008);
    Socket(self)->setObjectEncoding(static_cast<int32_t>(value));
}

String* Socket_getEndian(ZvmCore* core, ScriptObject* self) {
    return core->internConstantString(Socket(self)->endian() == 1 ? "littleEndian" : "bigEndian");
}

void Socket_setEndian(ZvmCore* core, ScriptObject* self, String* value) {
    CheckNull(core, value);
    int32_t endian = -1;
    if (value->equalsLatin1("bigEndian")) endian = 0;
    if (value->equalsLatin1("littleEndian")) endian = 1;
    if (endian < 0) TopOf(core)->throwErrorOfClass(Toplevel::kArgumentErrorClassIndex, 2008);
    Socket(self)->setEndian(endian);
}

void Socket_readBytes(ZvmCore* core, ScriptObject* self, ScriptObject* bytes, uint32_t offset, uint32_t length) {
    SocketConnection* connection = Socket(self)->RequireConnection();
    CheckNull(core, bytes);
    connection->readBytes(BytesOf(bytes), offset, length);
}

void Socket_writeBytes(ZvmCore* core, ScriptObject* self, ScriptObject* bytes, uint32_t offset, uint32_t length) {
    SocketConnection* connection = Socket(self)->RequireConnection();
    CheckNull(core, bytes);
    connection->writeBytes(BytesOf(bytes), offset, length);
}

ThunkAtom Socket_readObject(ZvmCore*, ScriptObject* self) {
    SocketObject* socket = Socket(self);
    SocketConnection* connection = socket->RequireConnection();
    ++socket->nestedObjectCalls;
    Atom value = connection->readObject();
    --socket->nestedObjectCalls;
    return value;
}

void Socket_writeObject(ZvmCore*, ScriptObject* self, ThunkAtom value) {
    SocketObject* socket = Socket(self);
    SocketConnection* connection = socket->RequireConnection();
    ++socket->nestedObjectCalls;
    connection->writeObject(value);
    --socket->nestedObjectCalls;
}

bool Socket_readBoolean(ZvmCore*, ScriptObject* self) { return Socket(self)->RequireConnection()->readBoolean(); }
int32_t Socket_readByte(ZvmCore*, ScriptObject* self) {
    return static_cast<int8_t>(Socket(self)->RequireConnection()->readU8());
}
uint32_t Socket_readUnsignedByte(ZvmCore*, ScriptObject* self) { return Socket(self)->RequireConnection()->readU8(); }
int32_t Socket_readShort(ZvmCore*, ScriptObject* self) {
    return static_cast<int16_t>(Socket(self)->RequireConnection()->readU16());
}
uint32_t Socket_readUnsignedShort(ZvmCore*, ScriptObject* self) { return Socket(self)->RequireConnection()->readU16(); }
int32_t Socket_readInt(ZvmCore*, ScriptObject* self) {
    return static_cast<int32_t>(Socket(self)->RequireConnection()->readU32());
}
uint32_t Socket_readUnsignedInt(ZvmCore*, ScriptObject* self) { return Socket(self)->RequireConnection()->readU32(); }
double Socket_readFloat(ZvmCore*, ScriptObject* self) { return Socket(self)->RequireConnection()->readFloat(); }
double Socket_readDouble(ZvmCore*, ScriptObject* self) { return Socket(self)->RequireConnection()->readDouble(); }
String* Socket_readMultiByte(ZvmCore* core, ScriptObject* self, uint32_t length, String* charSet) {
    CheckNull(core, charSet);
    return Socket(self)->RequireConnection()->readMultiByte(length, charSet);
}
String* Socket_readUTF(ZvmCore*, ScriptObject* self) { return Socket(self)->RequireConnection()->readUTF(); }
String* Socket_readUTFBytes(ZvmCore*, ScriptObject* self, uint32_t length) {
    return Socket(self)->RequireConnection()->readUTFBytes(length);
}

void Socket_writeBoolean(ZvmCore*, ScriptObject* self, bool value) {
    Socket(self)->RequireConnection()->writeBoolean(value);
}
void Socket_writeByte(ZvmCore*, ScriptObject* self, int32_t value) {
    Socket(self)->RequireConnection()->writeU8(static_cast<uint32_t>(value));
}
void Socket_writeShort(ZvmCore*, ScriptObject* self, int32_t value) {
    Socket(self)->RequireConnection()->writeU16(static_cast<uint32_t>(value));
}
void Socket_writeInt(ZvmCore*, ScriptObject* self, int32_t value) {
    Socket(self)->RequireConnection()->writeU32(static_cast<uint32_t>(value));
}
void Socket_writeUnsignedInt(ZvmCore*, ScriptObject* self, uint32_t value) {
    Socket(self)->RequireConnection()->writeU32(value);
}
void Socket_writeFloat(ZvmCore*, ScriptObject* self, double value) {
    Socket(self)->RequireConnection()->writeFloat(value);
}
void Socket_writeDouble(ZvmCore*, ScriptObject* self, double value) {
    Socket(self)->RequireConnection()->writeDouble(value);
}
void Socket_writeMultiByte(ZvmCore* core, ScriptObject* self, String* value, String* charSet) {
    CheckNull(core, value);
    CheckNull(core, charSet);
    Socket(self)->RequireConnection()->writeMultiByte(value, charSet);
}
void Socket_writeUTF(ZvmCore* core, ScriptObject* self, String* value) {
    CheckNull(core, value);
    Socket(self)->RequireConnection()->writeUTF(value);
}
void Socket_writeUTFBytes(ZvmCore* core, ScriptObject* self, String* value) {
    CheckNull(core, value);
    Socket(self)->RequireConnection()->writeUTFBytes(value);
}

}  // namespace zvmglue

void InstallSocketTelemetry() {
    // The telemetry connection's own queue is a socket send queue too.
    PlayerTelemetryGlue::s_hooks.socketQueueBytes = [] {
        return PlatformSocket::QueuedOutputBytes() + TelemetryTransport::QueuedBytes();
    };
}
