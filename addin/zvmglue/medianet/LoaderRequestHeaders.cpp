// The header-name rule of script requests, shared with the legacy engine's loads.
#include "core/sdoactions/NativeArguments.h"
#include "zvmglue/medianet/LoaderRequest.h"

bool MaySendRequestHeader(const std::string& name, const RequestHeaderPolicy* policy, std::string* sentName) {
    return IsAllowedRequestHeader(name, policy, sentName);
}
