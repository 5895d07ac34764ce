#include "core/SecurityPolicy/MetaPolicy.h"

#include <strings.h>

#include <cstring>

int32_t MetaPolicyFromName(const char* name, bool ignoreCase) {
    struct Entry {
        const char* name;
        int32_t value;
    };
    static constexpr Entry kNames[] = {
        {"all", kMetaPolicyAll},
        {"by-content-type", kMetaPolicyByContentType},
        {"by-ftp-filename", kMetaPolicyByFtpFilename},
        {"master-only", kMetaPolicyMasterOnly},
        {"none", kMetaPolicyNone},
    };
    if (name == nullptr) return kMetaPolicyUnknown;
    for (const Entry& entry : kNames) {
        const bool equal = ignoreCase ? strcasecmp(name, entry.name) == 0 : std::strcmp(name, entry.name) == 0;
        if (equal) return entry.value;
    }
    return kMetaPolicyUnknown;
}
