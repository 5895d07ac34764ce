#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/SecurityPolicy/MetaPolicy.h"
#include "core/SecurityPolicy/PolicyRule.h"

struct XMLParser;
struct XMLToken;

// One cross-domain policy file: its document's rules, the checks of requests against them, and the
// meta-policy it contributes to its server. The loading and the gating of requests are the policy
// file manager's; this class is what a loaded document says.
class PolicyFile {
public:
    // Where the file came from, by its URL's scheme.
    enum Kind : int32_t {
        kHttp = 0,
        kHttps = 1,
        kFtp = 2,
        kSocket = 3,     // "xmlsocket://"
        kTlsSocket = 4,  // "tlssocket://"
        kUnsupported = 5,
    };
    // The states the manager moves a file through; Allows needs kReady.
    enum State : int32_t {
        kCreated = 0,
        kLoading = 1,
        kFailed = 2,
        kIgnored = 3,
        kDuplicate = 4,
        kLoadedSocket = 5,
        kReady = 6,
    };
    enum RuleKind : int32_t { kAccessRule = 0, kHeaderRule = 1 };

    // The server's meta-policy record outlives the file (it is its security domain's).
    PolicyFile(const char* url, PolicyServerMeta* server);
    virtual ~PolicyFile() = default;
    PolicyFile(const PolicyFile&) = delete;
    PolicyFile& operator=(const PolicyFile&) = delete;

    // URL files: the URL after redirects; the secure default and the ftp file-name rule read it.
    void SetFinalUrl(const char* url);
    void SetMaster(bool master) { m_isMaster = master; }
    // Socket files: the address the connection reached (canonical text), for the secure attribute.
    void SetConnectedAddress(const char* address) { m_address = address != nullptr ? address : ""; }
    // URL files: the response's Content-Type without parameters.
    void SetContentType(const char* type);

    // True when the text is a valid policy; the rule lists are emptied again when it is not. A
    // valid document makes the file ready, an invalid one ignored.
    bool Parse(const char* text);
    // False when the text (perhaps only the start of a document) can be seen not to be a policy.
    static bool IsPolicyDocument(const char* text);
    bool AddRule(int32_t kind, const char* domain, const char* secure, const char* headers, const char* toPorts);
    // `headers` null when none are asked for; `port` 0 when none.
    bool Allows(int32_t kind, const char* requesterDomain, bool requesterNotSecure,
                const std::vector<std::string>* headers, int32_t port) const;
    void ApplySiteControl(const char* value);
    // Returns true when the header says "none-this-response": the response is no policy.
    bool ApplyMetaPolicyHeader(const char* value);
    // An http or https response's headers ("Name: value" lines), or null when the load gave none:
    // takes the content type and the meta-policy header. False when the response cannot be a policy
    // ("none-this-response", or a content type that is no text).
    bool ReceiveResponseHeaders(const char* headers);
    // The manager's step for a ready URL file once it is parsed: the file stays ready or becomes
    // ignored by its server's meta-policy.
    void ApplyUrlMetaPolicy();

    int32_t kind() const { return m_kind; }
    int32_t state() const { return m_state; }
    void SetState(int32_t state) { m_state = state; }
    bool isMaster() const { return m_isMaster; }
    bool isSocket() const { return m_kind == kSocket || m_kind == kTlsSocket; }
    // A "tls-required" element came over a plain socket: the manager asks again over TLS.
    bool tlsRequested() const { return m_tlsRequested; }
    int32_t servedPort() const { return m_port; }
    const std::string& url() const { return m_url; }
    const std::string& finalUrl() const { return m_finalUrl; }
    const std::vector<PolicyRule>& accessRules() const { return m_accessRules; }
    const std::vector<PolicyRule>& headerRules() const { return m_headerRules; }

    // The part of a server a URL policy file speaks for: its URL up to the last "/" of the path
    // ("." and "/" decoded from percent escapes first). Socket files speak for their host.
    static std::string PolicyScope(const std::string& url);
    std::string Scope() const;
    // Whether the file speaks for the target: the target's path, with "." and ".." resolved (and
    // nothing covered when ".." climbs above the host or the path has more than 98 segments),
    // begins with the scope, ASCII case ignored.
    bool Covers(const std::string& target) const;

    // Header rules' "headers" value split into patterns; false when the value is invalid.
    static bool ParseHeaderList(const char* text, std::vector<std::string>* out);
    // Socket rules' "to-ports" value; false when invalid or when every item was dropped.
    static bool ParsePortList(const char* text, int32_t servedPort, std::vector<PolicyPortRange>* out);
    // The stored form of a rule's domain pattern, or false when it is no valid pattern.
    static bool CanonicalDomainPattern(const char* text, std::string* out);
    static bool IsValidHostName(const char* text);
    static bool DomainMatches(const std::string& pattern, const char* requester);
    static bool HeaderMatches(const std::string& pattern, const std::string& name);

private:
    bool ParseDocument(XMLParser* parser);
    bool SkipElement(XMLParser* parser, XMLToken* token, const std::string& name);
    bool DefaultInsecureOk() const;
    int32_t* MetaPolicyField();
    int32_t* MetaSourceField();

    PolicyServerMeta* m_server;
    std::string m_url;
    std::string m_finalUrl;
    std::string m_contentType;
    std::string m_address;
    int32_t m_kind = kUnsupported;
    int32_t m_finalKind = kUnsupported;
    int32_t m_port = 0;
    int32_t m_state = kCreated;
    bool m_isMaster = false;
    bool m_tlsRequested = false;
    std::vector<PolicyRule> m_accessRules;
    std::vector<PolicyRule> m_headerRules;
};
