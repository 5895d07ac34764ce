#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One destination port range of a socket policy rule.
struct PolicyPortRange {
    bool all = false;
    int32_t from = 0;
    int32_t to = 0;

    bool Contains(int32_t port) const { return all || (port >= from && port <= to); }
};

// One allow-access-from or allow-http-request-headers-from rule of a policy file, kept in
// document order.
struct PolicyRule {
    std::string domain;  // "*", "*." and a host name, a host name, or a canonical address
    bool insecureOk = false;
    std::vector<std::string> headers;    // header name patterns (header rules only)
    std::vector<PolicyPortRange> ports;  // socket policy files only
};
