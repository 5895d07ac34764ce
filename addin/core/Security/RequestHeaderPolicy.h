#pragma once
// What a piece of content's cross-domain header rules say of a request header script wants to
// send. A context that carries one decides by it alone; without one the player's own list of
// refused names applies.
#include <string>

class RequestHeaderPolicy {
public:
    virtual ~RequestHeaderPolicy() = default;
    // True when the header may not be sent (the name as it is sent: "_" already "-").
    virtual bool BlocksHeader(const std::string& name) const = 0;
};
