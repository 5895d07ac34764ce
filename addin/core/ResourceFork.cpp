#include "core/ResourceFork.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/CoreFileSystem.h"
#include "core/ZorvelFileString.h"

namespace {

constexpr char kForkSuffix[] = "_rsrc";
constexpr size_t kMapTypeListOffset = 24;
constexpr size_t kMapTypeCount = 28;
constexpr size_t kMapFirstType = 30;
constexpr size_t kTypeEntrySize = 8;
constexpr size_t kTypeCountOffset = 4;
constexpr size_t kTypeRefListOffset = 6;
constexpr size_t kReferenceSize = 12;
constexpr size_t kReferenceDataOffset = 5;
constexpr size_t kLengthSize = 4;
constexpr int16_t kDataResourceId = 128;
constexpr int16_t kVersionResourceId = 2;
constexpr size_t kVersionLengthOffset = 6;
constexpr size_t kVersionTextOffset = 7;
constexpr uint32_t kDigestBlock = 65536;

// A bounds-checked big-endian reader of the fork's bytes.
class Reader {
public:
    Reader(const uint8_t* bytes, size_t size) : m_bytes(bytes), m_size(size) {}
    bool Has(uint64_t offset, uint64_t count) const { return offset <= m_size && count <= m_size - offset; }
    bool U32(uint64_t offset, uint32_t* v) const { return Read(offset, 4, v); }
    bool U24(uint64_t offset, uint32_t* v) const { return Read(offset, 3, v); }
    bool U16(uint64_t offset, uint32_t* v) const { return Read(offset, 2, v); }
    const uint8_t* At(uint64_t offset) const { return m_bytes + offset; }

private:
    bool Read(uint64_t offset, int count, uint32_t* v) const {
        if (!Has(offset, static_cast<uint64_t>(count))) return false;
        uint32_t value = 0;
        for (int i = 0; i < count; ++i) value = value << 8 | m_bytes[offset + static_cast<uint64_t>(i)];
        *v = value;
        return true;
    }
    const uint8_t* m_bytes;
    size_t m_size;
};

bool IsASCIILetter(uint8_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Reads the whole file through one read; false on failure.
bool ReadFork(CoreFileSystem& fs, const ZorvelFileString& path, std::vector<uint8_t>* bytes) {
    int64_t size = 0;
    uint32_t count = 0;
    if (!fs.GetFileSize(path, &size) || ClampFileSize(size, &count) || count == 0) return false;
    PlatformFile* file = fs.OpenForReading(path);
    if (file == nullptr) return false;
    bytes->resize(count);
    uint32_t read = 0;
    const bool ok = file->Read(bytes->data(), count, &read) && read > 0;
    file->Close();
    bytes->resize(read);
    return ok;
}

// False when the file cannot be opened.
bool FeedFile(ComponentDigest& digest, CoreFileSystem& fs, const ZorvelFileString& path) {
    PlatformFile* file = fs.OpenForReading(path);
    if (file == nullptr) return false;
    std::vector<uint8_t> block(kDigestBlock);
    uint32_t read = 0;
    while (file->Read(block.data(), kDigestBlock, &read) && read > 0) digest.Update(block.data(), read);
    file->Close();
    return true;
}

}  // namespace

bool FindResource(const uint8_t* fork, size_t size, uint32_t type, int16_t id, const uint8_t** data, uint32_t* length) {
    if (fork == nullptr) return false;
    const Reader r(fork, size);
    uint32_t dataArea = 0, map = 0, typeListOffset = 0, typeCountLess1 = 0;
    if (!r.U32(0, &dataArea) || !r.U32(4, &map) || !r.U16(uint64_t{map} + kMapTypeListOffset, &typeListOffset) ||
        !r.U16(uint64_t{map} + kMapTypeCount, &typeCountLess1))
        return false;
    const uint64_t typeList = uint64_t{map} + typeListOffset;
    for (uint64_t k = 0; k <= typeCountLess1; ++k) {
        const uint64_t entry = uint64_t{map} + kMapFirstType + kTypeEntrySize * k;
        uint32_t code = 0, refCountLess1 = 0, refListOffset = 0;
        if (!r.U32(entry, &code) || !r.U16(entry + kTypeCountOffset, &refCountLess1) ||
            !r.U16(entry + kTypeRefListOffset, &refListOffset))
            return false;
        if (code != type) continue;
        for (uint64_t i = 0; i <= refCountLess1; ++i) {
            const uint64_t reference = typeList + refListOffset + kReferenceSize * i;
            uint32_t refId = 0, dataOffset = 0, resourceLength = 0;
            if (!r.U16(reference, &refId) || !r.U24(reference + kReferenceDataOffset, &dataOffset)) return false;
            if (static_cast<int16_t>(refId) != id) continue;
            const uint64_t resource = uint64_t{dataArea} + dataOffset;
            if (!r.U32(resource, &resourceLength) || !r.Has(resource + kLengthSize, resourceLength)) return false;
            *data = r.At(resource + kLengthSize);
            *length = resourceLength;
            return true;
        }
        return false;  // the first type of that code decides
    }
    return false;
}

ZorvelFileString ResourceForkPath(const ZorvelFileString& componentPath) {
    ZorvelFileString path(componentPath);
    path.Append(ZorvelFileString(kForkSuffix));
    return path;
}

uint8_t* ReadResource(CoreFileSystem& fs, const ZorvelFileString& forkPath, uint32_t type, int16_t id,
                      uint32_t* length) {
    std::vector<uint8_t> fork;
    if (!ReadFork(fs, forkPath, &fork)) return nullptr;
    const uint8_t* data = nullptr;
    uint32_t count = 0;
    if (!FindResource(fork.data(), fork.size(), type, id, &data, &count)) return nullptr;
    auto* copy = static_cast<uint8_t*>(std::malloc(count > 0 ? count : 1));
    if (copy == nullptr) return nullptr;
    if (count > 0) std::memcpy(copy, data, count);
    if (length != nullptr) *length = count;
    return copy;
}

uint8_t* ReadDataResource(CoreFileSystem& fs, const ZorvelFileString& componentPath, uint32_t* length) {
    return ReadResource(fs, ResourceForkPath(componentPath), ResourceType("data"), kDataResourceId, length);
}

ZorvelString VersionStringFromResource(const uint8_t* vers, uint32_t length) {
    ZorvelString version;
    // The short version text is a Pascal string: a length byte that reaches past the resource
    // makes it malformed.
    if (vers == nullptr || length <= kVersionLengthOffset || kVersionTextOffset + vers[kVersionLengthOffset] > length)
        return version;
    int spaces = 0;
    for (size_t i = 0; i < vers[kVersionLengthOffset]; ++i) {
        const uint8_t c = vers[kVersionTextOffset + i];
        if (c == ' ') {
            if (++spaces == 2) break;
            version.AppendChar('.');
        } else if (!IsASCIILetter(c)) {
            version.AppendChar(static_cast<char>(c));
        }
    }
    version.Append(".0");
    return version;
}

ZorvelString ReadVersionString(CoreFileSystem& fs, const ZorvelFileString& componentPath) {
    uint32_t length = 0;
    uint8_t* vers =
        ReadResource(fs, ResourceForkPath(componentPath), ResourceType("vers"), kVersionResourceId, &length);
    ZorvelString version = VersionStringFromResource(vers, length);
    std::free(vers);
    return version;
}

int WriteResourceFork(CoreFileSystem& fs, const ZorvelFileString& componentPath, const void* bytes, uint32_t length) {
    PlatformFile* file = fs.OpenForWriting(ResourceForkPath(componentPath), kWriteReplace);
    if (file == nullptr) return kResourceForkWriteFailed;
    const bool ok = length == 0 || (bytes != nullptr && file->Write(bytes, length));
    file->Close();
    return ok ? kResourceForkWritten : kResourceForkWriteFailed;
}

void DigestFileWithResourceFork(ComponentDigest& digest, CoreFileSystem& fs, const ZorvelFileString& componentPath) {
    if (FeedFile(digest, fs, componentPath)) FeedFile(digest, fs, ResourceForkPath(componentPath));
}
