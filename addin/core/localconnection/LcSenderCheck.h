#pragma once

#include <cstdint>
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

// Whether a script-VM connection accepts a message whose header says who sent it.
LcSenderVerdict CheckZvmSender(LcMessageHeader header, const LcReceiver& receiver);
