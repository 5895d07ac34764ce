#pragma once

#include <cstddef>
#include <cstdint>

#include "core/ZorvelString.h"

class CoreFileSystem;
class ZorvelFileString;

// The resource fork kept beside a downloaded component as "<path>_rsrc".

// Four-character resource type codes.
constexpr uint32_t ResourceType(const char (&code)[5]) {
    return static_cast<uint32_t>(static_cast<unsigned char>(code[0])) << 24 |
           static_cast<uint32_t>(static_cast<unsigned char>(code[1])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(code[2])) << 8 | static_cast<unsigned char>(code[3]);
}

// Finds a resource in the bytes of a fork; every offset and length is checked against the size.
// False when the fork holds no such resource or is malformed.
bool FindResource(const uint8_t* fork, size_t size, uint32_t type, int16_t id, const uint8_t** data, uint32_t* length);

// The companion path of a component.
ZorvelFileString ResourceForkPath(const ZorvelFileString& componentPath);

// The resource's bytes in a new block of malloc (the caller frees it), or null.
uint8_t* ReadResource(CoreFileSystem& fs, const ZorvelFileString& forkPath, uint32_t type, int16_t id,
                      uint32_t* length);
// Resource 'data' 128 of the component's fork.
uint8_t* ReadDataResource(CoreFileSystem& fs, const ZorvelFileString& componentPath, uint32_t* length);
// The version text of a 'vers' resource: its short version string with the first space as '.',
// letters dropped, cut at a second space, and ".0" appended; empty when malformed.
ZorvelString VersionStringFromResource(const uint8_t* vers, uint32_t length);
// The component's version from its 'vers' resource 2 ("10.3 r2" gives "10.3.2.0"); empty without one.
ZorvelString ReadVersionString(CoreFileSystem& fs, const ZorvelFileString& componentPath);

enum ResourceForkWriteResult : int { kResourceForkWritten = 0, kResourceForkWriteFailed = 3 };
int WriteResourceFork(CoreFileSystem& fs, const ZorvelFileString& componentPath, const void* bytes, uint32_t length);

// The digest being computed for a downloaded component.
class ComponentDigest {
public:
    virtual ~ComponentDigest() = default;
    virtual bool Update(const void* bytes, size_t length) = 0;
};
// Feeds the component file and then its fork, when there is one, to the digest.
void DigestFileWithResourceFork(ComponentDigest& digest, CoreFileSystem& fs, const ZorvelFileString& componentPath);
