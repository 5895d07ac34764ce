// SecureSocket's class object and natives, and the certificate classes that answer from its
// platform socket.
#include "zvmglue/medianet/SecureSocketGlue.h"

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <climits>
#include <cstdint>
#include <ctime>
#include <optional>
#include <vector>

#include "core/CorePlayer/CorePlayer.h"
#include "core/DateMath.h"
#include "core/Security/SecurityContext.h"
#include "platform/osx/SecureSocketStream.h"
#include "platform/osx/StreamPlatformSecureSocket.h"
#include "vm/core/String.h"
#include "vm/core/StringUtf8Buffer.h"
#include "vm/core/Toplevel.h"
#include "vm/core/ZvmCore.h"
#include "vm/core/builtins/ByteArrayObject.h"
#include "vm/core/builtins/DateObject.h"
#include "vm/memory/GCHeap.h"
#include "zvmglue/events/ScriptEvents.h"
#include "zvmglue/host/PlayerToplevel.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglueNatives.h"

namespace {

constexpr int32_t kNetworkingNone = 2;
constexpr int32_t kNetworkingRefused = 2146;
constexpr int32_t kPortRefused = 2003;
constexpr int32_t kLocalWithFileRefused = 2010;
constexpr int32_t kNoRunningCode = 2000;
constexpr int32_t kSecuritySandbox = 2048;
constexpr int32_t kInvalidCertificate = 2004;
constexpr double kMsPerDay = 86400000.0;

// DER bytes as a PEM text, which the platform socket takes; empty when they are no certificate.
std::string PemOfDer(const uint8_t* der, size_t length) {
    const unsigned char* cursor = der;
    X509* certificate = der != nullptr ? d2i_X509(nullptr, &cursor, static_cast<long>(length)) : nullptr;
    if (certificate == nullptr) return {};
    std::string pem;
    if (BIO* bio = BIO_new(BIO_s_mem())) {
        if (PEM_write_bio_X509(bio, certificate) == 1) {
            char* text = nullptr;
            long size = BIO_get_mem_data(bio, &text);
            if (size > 0) pem.assign(text, static_cast<size_t>(size));
        }
        BIO_free(bio);
    }
    X509_free(certificate);
    return pem;
}

}  // namespace

// The stream's client: passes the events on to the script object while it is attached.
class SecureSocketEvents final : public SecureSocketStreamClient {
public:
    explicit SecureSocketEvents(SecureSocketObject* owner) : m_owner(owner) {}
    void SetConnectionResult(int32_t result) override { m_owner->SetConnectionResult(result); }
    void OnConnectResult(bool failed) override { m_owner->OnConnectResult(failed); }
    void OnReceive(bool, const uint8_t*, size_t) override {}
    void OnClosed() override { m_owner->OnClosed(); }
    void OnOutputProgress(uint32_t, uint32_t) override {}

private:
    SecureSocketObject* m_owner;
};

std::string HexText(const uint8_t* bytes, size_t length) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(length * 2);
    for (size_t i = 0; i < length; ++i) {
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0x0F];
    }
    return text;
}

// ---- SecureSocketObject.

SecureSocketObject::SecureSocketObject(VTable* vtable, ZvmObject* delegate)
    : EventDispatcherObject(vtable, delegate), m_events(std::make_unique<SecureSocketEvents>(this)) {}

SecureSocketObject::~SecureSocketObject() { Close(); }

PlatformSecureSocket* SecureSocketObject::platformSocket() const { return m_socket; }

bool SecureSocketObject::AddCertificate(const uint8_t* der, size_t length, bool trusted) {
    std::string pem = PemOfDer(der, length);
    if (pem.empty()) return false;
    (trusted ? m_anchors : m_chain) += pem;
    return true;
}

void SecureSocketObject::Close() {
    m_connected = false;
    if (m_socket == nullptr) return;
    StreamPlatformSecureSocket* socket = m_socket;
    m_socket = nullptr;
    // The stream lets go of the client and marks the socket deleted; the player's trash frees
    // both once the socket's thread is done.
    socket->stream()->Close();
}

void SecureSocketObject::Connect(String* host, int32_t port) {
    PlayerZvmCore* engine = PlayerCoreOf(core());
    SecurityContext* context = engine->RunningCodeSecurityContext();
    if (context == nullptr) toplevel()->throwErrorOfClass(Toplevel::kSecurityErrorClassIndex, kNoRunningCode);
    CorePlayer* player = engine->player();
    if (player != nullptr && player->GetAllowNetworking() == kNetworkingNone)
        toplevel()->throwErrorOfClass(Toplevel::kSecurityErrorClassIndex, kNetworkingRefused);
    if (static_cast<uint32_t>(port) >= 65536)
        toplevel()->throwErrorOfClass(Toplevel::kSecurityErrorClassIndex, kPortRefused);
    if (context->GetSandboxType() == SecurityContext::kLocalWithFile)
        toplevel()->throwErrorOfClass(Toplevel::kSecurityErrorClassIndex, kLocalWithFileRefused);
    // No policy file is read for secure sockets yet: only content that needs none may connect.
    if (!context->IsSystemDomain() && context->GetSandboxType() != SecurityContext::kLocalTrusted)
        toplevel()->throwErrorOfClass(Toplevel::kSecurityErrorClassIndex, kSecuritySandbox);
    m_host.clear();
    if (host != nullptr) {
        StringUtf8Buffer utf8(host);
        m_host = utf8.c_str();
    }
    Close();
    auto* socket = new StreamPlatformSecureSocket(player);
    auto* stream = new SecureSocketStream(m_events.get());
    socket->SetStream(stream);
    stream->SetPlatformSocket(socket);
    m_socket = socket;
    bool ready = (m_anchors.empty() || socket->SetAnchorCertificates(m_anchors)) &&
                 (m_chain.empty() || socket->SetChainCertificates(m_chain));
    if (!ready || !socket->Connect(m_host.c_str(), port)) {
        Close();
        DispatchIOError();
    }
}

void SecureSocketObject::SetConnectionResult(int32_t result) {
    m_connectionResult = result;
    m_connectionResultSet = true;
}

void SecureSocketObject::OnConnectResult(bool failed) {
    if (failed) {
        // A failed connect keeps no socket, so no certificate is offered after it.
        Close();
        DispatchIOError();
        return;
    }
    m_connected = true;
    Dispatch("connect");
}

void SecureSocketObject::OnClosed() {
    Close();
    Dispatch("close");
}

void SecureSocketObject::Dispatch(const char* type) {
    PlayerZvmCore* host = PlayerCoreOf(core());
    Atom args[3] = {host->internConstantString(type)->toAtom(), kFalseAtom, kFalseAtom};
    PlayerZvmCore::Guarded(
        host, [&] { DispatchScriptEvent(host, this, zvmglue::kEventClassId, 3, args); },
        [&](Exception* exception) { host->ReportUncaughtError(exception, host->toplevel()); });
}

void SecureSocketObject::DispatchIOError() {
    PlayerZvmCore* host = PlayerCoreOf(core());
    Atom args[5] = {host->internConstantString("ioError")->toAtom(), kFalseAtom, kFalseAtom,
                    host->newStringUTF8(m_host.c_str())->toAtom(), host->intToAtom(kIOErrorId)};
    PlayerZvmCore::Guarded(
        host, [&] { DispatchScriptEvent(host, this, zvmglue::kIOErrorEventClassId, 5, args); },
        [&](Exception* exception) { host->ReportUncaughtError(exception, host->toplevel()); });
}

SecureSocketClass::SecureSocketClass(VTable* cvtable) : ClassClosure(cvtable, &createInstanceProc) {
    createPrototypeObject();
}

ClassClosure* SecureSocketClass::create(VTable* cvtable) { return createNative<SecureSocketClass>(cvtable); }

ZvmObject* SecureSocketClass::createInstanceProc(ClassClosure* cls) {
    return newNativeInstance<SecureSocketObject>(cls);
}

X509CertificateClass::X509CertificateClass(VTable* cvtable) : ClassClosure(cvtable, &createInstanceProc) {
    createPrototypeObject();
}

ClassClosure* X509CertificateClass::create(VTable* cvtable) { return createNative<X509CertificateClass>(cvtable); }

ZvmObject* X509CertificateClass::createInstanceProc(ClassClosure* cls) {
    return newNativeInstance<X509CertificateObject>(cls);
}

X500DistinguishedNameClass::X500DistinguishedNameClass(VTable* cvtable) : ClassClosure(cvtable, &createInstanceProc) {
    createPrototypeObject();
}

ClassClosure* X500DistinguishedNameClass::create(VTable* cvtable) {
    return createNative<X500DistinguishedNameClass>(cvtable);
}

ZvmObject* X500DistinguishedNameClass::createInstanceProc(ClassClosure* cls) {
    return newNativeInstance<X500DistinguishedNameObject>(cls);
}

// ---- Natives.

namespace zvmglue {

namespace {

SecureSocketObject* SecureOf(ScriptObject* self) { return reinterpret_cast<SecureSocketObject*>(self); }

// The platform socket behind a certificate object's holder; null when any piece is missing.
PlatformSecureSocket* SocketOfHolder(ZvmObject* holder) {
    return holder != nullptr ? reinterpret_cast<SecureSocketObject*>(holder)->platformSocket() : nullptr;
}

PlatformSecureSocket* SocketOfCertificate(ScriptObject* self) {
    return SocketOfHolder(reinterpret_cast<X509CertificateObject*>(self)->holder());
}

X500DistinguishedNameObject* NameOf(ScriptObject* self) { return reinterpret_cast<X500DistinguishedNameObject*>(self); }

// A new object of a player class made by its native creator, with the script constructor run.
template <typename Made>
Made* ConstructPlayerObject(ZvmCore* core, uint32_t classId, VTable::CreateInstanceProc creator) {
    ClassClosure* cls = PlayerCoreOf(core)->GetPlayerClass(classId);
    if (cls == nullptr) return nullptr;
    Atom argv[1] = {kNullAtom};  // the receiver's slot
    return static_cast<Made*>(static_cast<ZvmObject*>(atomPtr(cls->constructWithFactory(creator, 0, argv))));
}

String* TextOrNull(ZvmCore* core, const std::optional<std::string>& text) {
    return text.has_value() ? core->newStringUTF8(text->data(), static_cast<int32_t>(text->size())) : nullptr;
}

using ReadBytes = bool (PlatformSecureSocket::*)(std::vector<uint8_t>*);

String* HexField(ZvmCore* core, ScriptObject* self, ReadBytes read) {
    PlatformSecureSocket* socket = SocketOfCertificate(self);
    std::vector<uint8_t> bytes;
    if (socket == nullptr || !(socket->*read)(&bytes) || bytes.empty()) return nullptr;
    if (bytes.size() > (static_cast<size_t>(INT32_MAX) - 1) / 2) zvm::GCHeap::signalObjectTooLarge();
    std::string text = HexText(bytes.data(), bytes.size());
    return core->newStringUTF8(text.data(), static_cast<int32_t>(text.size()));
}

ScriptObject* ByteField(ZvmCore* core, ScriptObject* self, ReadBytes read) {
    PlatformSecureSocket* socket = SocketOfCertificate(self);
    std::vector<uint8_t> bytes;
    if (socket == nullptr || !(socket->*read)(&bytes)) return nullptr;
    Toplevel* top = PlayerCoreOf(core)->toplevel();
    ClassClosure* cls = top->getBuiltinClass(Toplevel::kByteArrayClassIndex);
    Atom argv[1] = {cls->toAtom()};
    auto* array = static_cast<ByteArrayObject*>(static_cast<ZvmObject*>(atomPtr(cls->construct(0, argv))));
    if (!bytes.empty()) array->data().write(bytes.data(), static_cast<uint32_t>(bytes.size()));
    array->data().setPosition(0);
    return reinterpret_cast<ScriptObject*>(array);
}

ScriptObject* DateField(ZvmCore* core, ScriptObject* self, bool end) {
    PlatformSecureSocket* socket = SocketOfCertificate(self);
    std::tm fields{};
    if (socket == nullptr || !socket->GetValidity(end, &fields)) return nullptr;
    // Composed in UTC: the local time zone plays no part.
    double day = DateMath::MakeDay(fields.tm_year + 1900.0, fields.tm_mon, fields.tm_mday);
    double time = day * kMsPerDay + DateMath::MakeTime(fields.tm_hour, fields.tm_min, fields.tm_sec, 0);
    auto* dates = static_cast<DateClass*>(PlayerCoreOf(core)->toplevel()->getBuiltinClass(Toplevel::kDateClassIndex));
    return reinterpret_cast<ScriptObject*>(dates->newDate(DateMath::TimeClip(time)));
}

ScriptObject* NameField(ZvmCore* core, ScriptObject* self, bool isSubject) {
    ZvmObject* holder = reinterpret_cast<X509CertificateObject*>(self)->holder();
    PlatformSecureSocket* socket = SocketOfHolder(holder);
    if (socket == nullptr || !socket->HasPeerCertificate() || !socket->HasCertificateName(isSubject)) return nullptr;
    auto* name = ConstructPlayerObject<X500DistinguishedNameObject>(core, kX500DistinguishedNameClassId,
                                                                    &X500DistinguishedNameClass::createInstanceProc);
    if (name == nullptr) return nullptr;
    name->Bind(holder, isSubject);
    return reinterpret_cast<ScriptObject*>(name);
}

String* NameAttribute(ZvmCore* core, ScriptObject* self, PlatformSecureSocket::NameAttribute attribute) {
    PlatformSecureSocket* socket = SocketOfHolder(NameOf(self)->holder());
    if (socket == nullptr) return nullptr;
    return TextOrNull(core, socket->GetNameAttribute(NameOf(self)->isSubject(), attribute));
}

}  // namespace

void SecureSocket_connect(ZvmCore*, ScriptObject* self, String* host, int32_t port) {
    SecureOf(self)->Connect(host, port);
}

void SecureSocket_close(ZvmCore*, ScriptObject* self) { SecureOf(self)->Close(); }

bool SecureSocket_connected(ZvmCore*, ScriptObject* self) { return SecureOf(self)->connected(); }

int32_t SecureSocket_getConnectionResult(ZvmCore*, ScriptObject* self) { return SecureOf(self)->connectionResult(); }

bool SecureSocket_getConnectionResultSet(ZvmCore*, ScriptObject* self) { return SecureOf(self)->connectionResultSet(); }

void SecureSocket_addBinaryChainBuildingCertificate(ZvmCore* core, ScriptObject* self, ScriptObject* certificate,
                                                    bool trusted) {
    Toplevel* top = PlayerCoreOf(core)->toplevel();
    if (certificate == nullptr) top->throwErrorOfClass(Toplevel::kTypeErrorClassIndex, 2007);
    const ByteArrayData& data = reinterpret_cast<ByteArrayObject*>(certificate)->data();
    if (!SecureOf(self)->AddCertificate(data.bytes(), data.length(), trusted))
        top->throwErrorOfClass(Toplevel::kArgumentErrorClassIndex, kInvalidCertificate);
}

ScriptObject* SecureSocket_serverCertificate(ZvmCore* core, ScriptObject* self) {
    PlatformSecureSocket* socket = SecureOf(self)->platformSocket();
    if (socket == nullptr || !socket->HasPeerCertificate()) return nullptr;
    auto* certificate = ConstructPlayerObject<X509CertificateObject>(core, kX509CertificateClassId,
                                                                     &X509CertificateClass::createInstanceProc);
    if (certificate == nullptr) return nullptr;
    certificate->SetHolder(reinterpret_cast<ZvmObject*>(self));
    return reinterpret_cast<ScriptObject*>(certificate);
}

uint32_t X509Certificate_version(ZvmCore*, ScriptObject* self) {
    PlatformSecureSocket* socket = SocketOfCertificate(self);
    return socket != nullptr ? static_cast<uint32_t>(socket->GetCertificateVersion()) : 0;
}

String* X509Certificate_serialNumber(ZvmCore* core, ScriptObject* self) {
    return HexField(core, self, &PlatformSecureSocket::GetSerialNumber);
}

String* X509Certificate_signatureAlgorithmOID(ZvmCore* core, ScriptObject* self) {
    PlatformSecureSocket* socket = SocketOfCertificate(self);
    return socket != nullptr ? TextOrNull(core, socket->GetSignatureAlgorithm()) : nullptr;
}

ScriptObject* X509Certificate_signatureAlgorithmParams(ZvmCore* core, ScriptObject* self) {
    return ByteField(core, self, &PlatformSecureSocket::GetSignatureAlgorithmParams);
}

ScriptObject* X509Certificate_issuer(ZvmCore* core, ScriptObject* self) { return NameField(core, self, false); }

ScriptObject* X509Certificate_validNotBefore(ZvmCore* core, ScriptObject* self) { return DateField(core, self, false); }

ScriptObject* X509Certificate_validNotAfter(ZvmCore* core, ScriptObject* self) { return DateField(core, self, true); }

ScriptObject* X509Certificate_subject(ZvmCore* core, ScriptObject* self) { return NameField(core, self, true); }

String* X509Certificate_subjectPublicKeyAlgorithmOID(ZvmCore* core, ScriptObject* self) {
    PlatformSecureSocket* socket = SocketOfCertificate(self);
    return socket != nullptr ? TextOrNull(core, socket->GetSubjectPublicKeyAlgorithm()) : nullptr;
}

String* X509Certificate_subjectPublicKey(ZvmCore* core, ScriptObject* self) {
    return HexField(core, self, &PlatformSecureSocket::GetSubjectPublicKey);
}

String* X509Certificate_issuerUniqueID(ZvmCore* core, ScriptObject* self) {
    return HexField(core, self, &PlatformSecureSocket::GetIssuerUniqueID);
}

String* X509Certificate_subjectUniqueID(ZvmCore* core, ScriptObject* self) {
    return HexField(core, self, &PlatformSecureSocket::GetSubjectUniqueID);
}

ScriptObject* X509Certificate_encoded(ZvmCore* core, ScriptObject* self) {
    return ByteField(core, self, &PlatformSecureSocket::GetEncoded);
}

String* X500DistinguishedName_commonName(ZvmCore* core, ScriptObject* self) {
    return NameAttribute(core, self, PlatformSecureSocket::kCommonName);
}

String* X500DistinguishedName_organizationName(ZvmCore* core, ScriptObject* self) {
    return NameAttribute(core, self, PlatformSecureSocket::kOrganization);
}

String* X500DistinguishedName_organizationalUnitName(ZvmCore* core, ScriptObject* self) {
    return NameAttribute(core, self, PlatformSecureSocket::kOrganizationalUnit);
}

String* X500DistinguishedName_localityName(ZvmCore* core, ScriptObject* self) {
    return NameAttribute(core, self, PlatformSecureSocket::kLocality);
}

String* X500DistinguishedName_stateOrProvinceName(ZvmCore* core, ScriptObject* self) {
    return NameAttribute(core, self, PlatformSecureSocket::kStateOrProvince);
}

String* X500DistinguishedName_countryName(ZvmCore* core, ScriptObject* self) {
    return NameAttribute(core, self, PlatformSecureSocket::kCountry);
}

String* X500DistinguishedName_toString(ZvmCore* core, ScriptObject* self) {
    PlatformSecureSocket* socket = SocketOfHolder(NameOf(self)->holder());
    return socket != nullptr ? TextOrNull(core, socket->GetNameText(NameOf(self)->isSubject())) : nullptr;
}

}  // namespace zvmglue
