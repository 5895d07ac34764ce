#include "mediasdk/kernel/ModuleKey.h"

namespace mediasdk::kernel {

namespace {

int32_t bounded(int64_t length, int32_t limit) { return length < limit ? int32_t(length) : limit; }

uint32_t sdbm(uint32_t h, const UTF16String& s, int32_t limit) {
    const UTF8String bytes = UTF8String::fromUTF16(s.data(), uint64_t(s.length()));
    for (int64_t i = 0; i < bytes.length() && i < limit && bytes.data()[i] != 0; ++i)
        h = h * 65599u + uint32_t(int32_t(int8_t(bytes.data()[i])));
    return h;
}

}  // namespace

ModuleKey::ModuleKey(const UTF16String& moduleName, const UTF16String& libraryPath)
    : name(moduleName), path(libraryPath), nameLength(bounded(moduleName.length(), kModuleNameLimit)),
      pathLength(bounded(libraryPath.length(), kModulePathLimit)) {}

uint32_t HashTraits<ModuleKey>::hash(const ModuleKey& key) {
    return sdbm(sdbm(0, key.name, key.nameLength), key.path, key.pathLength);
}

bool HashTraits<ModuleKey>::equal(const ModuleKey& a, const ModuleKey& b) {
    if (UTF16String::compare(a.name, b.name) != 0) return false;
    if (a.path.isNull() || b.path.isNull()) return a.path.isNull() && b.path.isNull();
    return UTF16String::compare(a.path, b.path) == 0;
}

}  // namespace mediasdk::kernel
