#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/localconnection/LcMessageHeader.h"

// One allowDomain or allowInsecureDomain entry of a receiving connection.
struct LcAllowEntry {
    bool isWildcard = false;
    std::string host;
    bool insecureOk = false;  // added by allowInsecureDomain
};

// What the check reads of the receiving connection's security context.
struct LcReceiver {
    std::string url;
    bool usesExactDomain = true;
    int32_t dwzVersion = 0;
    int32_t sandbox = 0;
    std::vector<LcAllowEntry> allowList;
};

struct LcSenderVerdict {
    bool accepted = false;
    std::string senderText;  // for the refusal's security error: the sender's path or domain
};

// The domain text of a context's URL in messages: "localhost" for local files; the host when
// exact, else its last two labels (addresses whole); empty when the URL has none.
std::string LcDomainString(const std::string& url, bool exact);

// Whether the URL begins with "https:" (ASCII case ignored, leading white space skipped): the
// secure flag of a sender.
bool LcBeginsWithHttps(const std::string& url);
// The method names a message may not call: the class's own members, ASCII case ignored.
bool LcIsReservedMethodName(const std::string& name);
// The path of a local-file URL as a message's sender path; empty for any other URL.
std::string LcLocalPathOf(const std::string& url);

// Whether a script-VM connection accepts a message whose header says who sent it.
LcSenderVerdict CheckZvmSender(LcMessageHeader header, const LcReceiver& receiver);

// What a legacy-script connection's own "allowDomain" or "allowInsecureDomain" method answered for
// a sender domain: nothing when the object has no such method.
using LcLegacyAsk = std::function<std::optional<bool>(const char* method, const std::string& domain)>;

// What a legacy-script connection tells the user after it refused a local file's message to or
// from the network although its own method allowed it: the local party's path or URL, the other
// party's host or domain, and both parties' versions.
struct LcSecurityNotice {
    bool pending = false;
    std::string local;
    std::string other;
    bool otherIsLocal = false;
    int32_t localVersion = 0;
    int32_t otherVersion = 0;
};

// Whether a legacy-script connection accepts a message: its own method decides when it has one
// (sandbox pairs across the local-file boundary are refused whatever it says, and the notice is
// filled for a local file and the network), else the default rule of sandbox types and domains.
LcSenderVerdict CheckLegacySender(LcMessageHeader header, const LcReceiver& receiver, const LcLegacyAsk& ask,
                                  LcSecurityNotice* notice = nullptr);
