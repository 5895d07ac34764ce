#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "mediasdk/kernel/ASCIIString.h"
#include "mediasdk/kernel/UTF8String.h"
#include "mediasdk/net/ConfigurationProvider.h"
#include "mediasdk/net/HttpMessages.h"
#include "mediasdk/net/NetworkChangeMonitor.h"

namespace mediasdk {

class HttpConnectionListener;

namespace net {
// The activity limiter readers report to; counted, destroyed by its last release.
class IOLimiter {
public:
    virtual void addRef() = 0;
    virtual void release() = 0;
    // One entry per transfer: begun with its URL, told of the response and of every count of
    // bytes, ended with a code (0 normal, 3 closed, 12 redirect refused). The token 0 is none.
    virtual uint64_t begin(const kernel::UTF8String& url) = 0;
    virtual void response(uint64_t token) = 0;
    virtual void end(uint64_t token, int32_t code) = 0;
    virtual void bytes(uint64_t token, uint32_t n) = 0;

protected:
    virtual ~IOLimiter() = default;
};
}  // namespace net

// A reader of one HTTP exchange, made by a session for a listener.
class HttpReader {
public:
    virtual ~HttpReader() = default;
    virtual void setIOLimiter(net::IOLimiter* limiter) = 0;
    // 0 when the exchange started, 3 when it could not.
    virtual int32_t start(const RequestHandle& request) = 0;
    // Ends a running exchange; nothing is reported afterwards. From the reader's own thread (inside
    // a listener call) it returns at once and the exchange ends when that call returns.
    virtual void cancel() = 0;
    virtual void approveRedirect(bool approved) = 0;
};

// The player glue's owner of a session.
class SessionOwner {
public:
    virtual ~SessionOwner() = default;
    virtual kernel::UTF8String userAgentPrefix() = 0;
    virtual HttpReader* createReader(HttpConnectionListener* listener, const RequestHandle& request) = 0;
    // The player's decision on a redirect of a reader whose delivery waits for it.
    virtual void redirectRequested(const URLHandle&, const URLHandle&, HttpReader* reader) {
        reader->approveRedirect(true);
    }
    // Forgets a reader the owner made.
    virtual void dropReader(HttpReader*) {}
};

class NetworkSession;
// Makes the platform reader of a session (the libcurl reader unless a test installs another).
using PlatformReaderFactory = HttpReader* (*)(NetworkSession* session, HttpConnectionListener* listener);

// The shared HTTP context of a player: requests, headers and readers, the User-Agent, the
// cookies of each host and network-change notices. Sessions live in a process-wide registry
// with a default session.
class NetworkSession {
public:
    static constexpr const char* kProductToken = "Velnor Kestrin/";
    static constexpr const char* kProductVersion = "2.6";

    // A session with one more reference: the first one with this owner (when given), else the
    // default, or a new one (always with createNew).
    static NetworkSession* acquire(bool createNew, SessionOwner* owner);
    static void setPlatformReaderFactory(PlatformReaderFactory factory);
    static NetworkSession* defaultSession();

    virtual void release();
    // The owner may be set and cleared while readers on other threads ask for it.
    virtual void setOwner(SessionOwner* owner) { m_owner.store(owner); }
    virtual SessionOwner* owner() const { return m_owner.load(); }
    // The embedding's settings (not owned); the session's own defaults until one is given.
    virtual void setConfiguration(net::ConfigurationProvider* provider) { m_configuration.store(provider); }
    virtual net::ConfigurationProvider* configuration() const { return m_configuration.load(); }
    virtual void setIOLimiter(net::IOLimiter* limiter);
    virtual net::IOLimiter* ioLimiter() const { return m_limiter; }
    virtual RequestHandle createRequest(const URLHandle& url, int32_t mode, bool creationFlag);
    virtual HeaderHandle createHeaders();
    virtual HttpReader* createReader(HttpConnectionListener* listener, const RequestHandle& request);
    virtual HttpReader* createReaderViaOwner(HttpConnectionListener* listener, const RequestHandle& request);
    virtual BodyHandle emptyHandle() const { return BodyHandle(); }
    virtual bool setNetworkChangeCallback(NetworkChangeMonitor::Callback callback, void* context);
    virtual kernel::ASCIIString userAgent() const;
    // The null string restores the composed User-Agent.
    virtual void setUserAgent(const kernel::ASCIIString& text);
    virtual void setBypassOwner(bool bypass) { m_bypassOwner = bypass; }
    virtual bool bypassOwner() const { return m_bypassOwner; }
    // The cookie text of a host (its whole text as written), or the null string.
    virtual kernel::ASCIIString cookiesForHost(const kernel::UTF8String& host);
    virtual void storeCookies(const kernel::UTF8String& host, const kernel::ASCIIString& text);
    // The player's options for the session's later requests: readers made by the platform even
    // where the owner would make them, and "Connection: Keep-Alive" in every new header set.
    virtual void setForceNativeNetworking(bool on) { m_forceNativeNetworking = on; }
    virtual bool forceNativeNetworking() const { return m_forceNativeNetworking; }
    virtual void setKeepAlive(bool on) { m_keepAlive = on; }
    virtual bool keepAlive() const { return m_keepAlive; }
    virtual void setReaderFlag(bool on) { m_readerFlag = on; }
    virtual bool readerFlag() const { return m_readerFlag; }
    virtual ~NetworkSession();

    int32_t referenceCount() const { return m_count; }

private:
    NetworkSession() = default;

    int32_t m_count = 1;
    std::atomic<SessionOwner*> m_owner{nullptr};
    net::DefaultConfigurationProvider m_defaultConfiguration;
    std::atomic<net::ConfigurationProvider*> m_configuration{&m_defaultConfiguration};
    std::unique_ptr<NetworkChangeMonitor> m_monitor;
    bool m_bypassOwner = false;
    bool m_readerFlag = true;
    // Set by a player's thread, read by the threads that make requests.
    std::atomic<bool> m_forceNativeNetworking{false};
    std::atomic<bool> m_keepAlive{false};
    bool m_hasUserAgent = false;
    std::string m_userAgent;
    std::mutex m_cookieMutex;  // readers store and read cookies from their own threads
    std::map<std::string, std::string> m_cookies;
    net::IOLimiter* m_limiter = nullptr;
    std::recursive_mutex m_mutex;
};

}  // namespace mediasdk
