#pragma once

#include <cstdint>

// Meta-policies: which policy files of a server count at all. Stricter policies have larger values.
enum MetaPolicy : int32_t {
    kMetaPolicyUnknown = 0,
    kMetaPolicyAll = 1,
    kMetaPolicyByContentType = 2,
    kMetaPolicyByFtpFilename = 3,
    kMetaPolicyMasterOnly = 4,
    kMetaPolicyNone = 5,
};

// Where a server's meta-policy came from.
enum MetaPolicySource : int32_t {
    kMetaSourceUnknown = 0,
    kMetaSourceNoHeaders = 1,
    kMetaSourceDefault = 2,
    kMetaSourceContentType = 3,
    kMetaSourceHeader = 4,
    kMetaSourceSiteControl = 5,
};

// The meta-policy bookkeeping one server keeps for its policy files (the fields its security domain
// carries after its grant lists).
struct PolicyServerMeta {
    int32_t urlMetaPolicy = kMetaPolicyUnknown;
    int32_t urlMetaSource = kMetaSourceUnknown;
    int32_t socketMetaPolicy = kMetaPolicyUnknown;
    int32_t socketMetaSource = kMetaSourceUnknown;
};

// The meta-policy named by a site-control or header value, or kMetaPolicyUnknown.
int32_t MetaPolicyFromName(const char* name, bool ignoreCase);
