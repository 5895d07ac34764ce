#pragma once
// SecureSocket: a script's TLS connection to a server, and the certificate the server presented
// (X509Certificate, X500DistinguishedName). The script object owns one platform secure socket
// per connect; its stream turns the socket's events into the object's on the player's thread.
// The certificate objects hold the socket's script object and ask its platform socket for each
// field, so they answer null once the socket was closed.

#include <cstdint>
#include <memory>
#include <string>

#include "vm/core/ClassClosure.h"
#include "vm/core/ZvmObject.h"
#include "zvmglue/events/EventDispatcherGlue.h"

class PlatformSecureSocket;
class SecureSocketEvents;
class StreamPlatformSecureSocket;
class String;

class SecureSocketObject final : public EventDispatcherObject {
public:
    static constexpr int32_t kIOErrorId = 2031;

    SecureSocketObject(VTable* vtable, ZvmObject* delegate);
    ~SecureSocketObject() override;

    void Connect(String* host, int32_t port);
    // Closes the platform socket; it is freed by the player once its thread is done.
    void Close();
    bool connected() const { return m_connected; }
    // The current connect's platform socket; null before a connect and after a close.
    PlatformSecureSocket* platformSocket() const;
    // A certificate in DER form that the next connect trusts as a root (trusted) or offers
    // for building the server's chain. False when the bytes are no certificate.
    bool AddCertificate(const uint8_t* der, size_t length, bool trusted);

    // The platform socket's result of the last connect attempt (an SSL_* code of the script class)
    // and whether an attempt has ended since this object was made.
    int32_t connectionResult() const { return m_connectionResult; }
    bool connectionResultSet() const { return m_connectionResultSet; }

    // The stream's events, on the player's thread.
    void SetConnectionResult(int32_t result);
    void OnConnectResult(bool failed);
    void OnClosed();

private:
    void Dispatch(const char* type);
    void DispatchIOError();
    StreamPlatformSecureSocket* m_socket = nullptr;
    std::unique_ptr<SecureSocketEvents> m_events;
    std::string m_anchors;
    std::string m_chain;
    std::string m_host;
    bool m_connected = false;
    int32_t m_connectionResult = kNoConnection;
    bool m_connectionResultSet = false;
    static constexpr int32_t kNoConnection = 2;
};

class SecureSocketClass final : public ClassClosure {
public:
    explicit SecureSocketClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);
};

// The holder of a certificate object: the secure socket's script object, whose platform socket
// answers the fields. Null until bound.
class X509CertificateObject final : public ZvmObject {
public:
    X509CertificateObject(VTable* vtable, ZvmObject* delegate) : ZvmObject(vtable, delegate) {}
    void SetHolder(ZvmObject* socketObject) { m_holder = socketObject; }
    ZvmObject* holder() const { return m_holder; }

private:
#define X509_CERTIFICATE_OBJECT_FIELDS(F) F(zvm::RCMember<ZvmObject>, m_holder)
    ZVM_GC_FIELDS(ZvmObject, X509_CERTIFICATE_OBJECT_FIELDS)
};

class X500DistinguishedNameObject final : public ZvmObject {
public:
    X500DistinguishedNameObject(VTable* vtable, ZvmObject* delegate) : ZvmObject(vtable, delegate) {}
    void Bind(ZvmObject* socketObject, bool isSubject) {
        m_holder = socketObject;
        m_isSubject = isSubject;
    }
    ZvmObject* holder() const { return m_holder; }
    bool isSubject() const { return m_isSubject; }

private:
#define X500_NAME_OBJECT_FIELDS(F)                                                                                     \
    F(zvm::RCMember<ZvmObject>, m_holder)                                                                              \
    F(bool, m_isSubject)
    ZVM_GC_FIELDS(ZvmObject, X500_NAME_OBJECT_FIELDS)
};

class X509CertificateClass final : public ClassClosure {
public:
    explicit X509CertificateClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);
};

class X500DistinguishedNameClass final : public ClassClosure {
public:
    explicit X500DistinguishedNameClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);
};

// Two characters a byte, high nibble first, lower-case, no separators.
std::string HexText(const uint8_t* bytes, size_t length);
