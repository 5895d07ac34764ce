#include "core/Settings/SupportHost.h"

#include <chrono>
#include <cstring>
#include <ctime>
#include <new>

#include "core/CoreFileSystem.h"
#include "core/Settings/AdminSettings.h"
#include "core/ZorvelFileString.h"
#include "vm/memory/GCHeap.h"
#include "vm/memory/SystemAlloc.h"

namespace {

constexpr uint32_t kTooLarge = 0xFFFFFFFFu;
constexpr uint16_t kTimeComponents = 7;

// Each object gets its own copy of its table, as the verifier may expect to own what it is
// handed; the copy goes with the object.
template <typename Table>
Table* CopyTable(const Table& table, void* memory) {
    if (memory == nullptr) return nullptr;
    return new (memory) Table(table);
}

// ---- root ----

int32_t RootAddRef(SupportHostRoot* self) { return ++self->refCount; }

int32_t RootRelease(SupportHostRoot* self) {
    const int32_t count = --self->refCount;
    if (count != 0) return count;
    void* allocator = nullptr;
    SupportHostRoot::Query(self, kSupportQueryPlainAllocator, &allocator);
    auto* plain = static_cast<SupportHostAllocator*>(allocator);
    plain->ops->free(plain, const_cast<SupportHostRootOps*>(self->ops));
    plain->ops->free(plain, self);
    plain->ops->release(plain);
    return 0;
}

int32_t RootQuery(SupportHostRoot* self, int32_t id, void** out) {
    switch (id) {
    case kSupportQueryZeroingAllocator:
    case kSupportQueryPlainAllocator: {
        SupportHostAllocator* allocator = nullptr;
        const int32_t result = SupportHostAllocator::Create(id == kSupportQueryZeroingAllocator, &allocator);
        if (result == kSupportHostOk) *out = allocator;
        return result;
    }
    case kSupportQueryRoot:
        *out = self;
        RootAddRef(self);
        return kSupportHostOk;
    default: return kSupportHostUnknownQuery;
    }
}

constexpr SupportHostRootOps kRootOps = {RootAddRef, RootRelease, RootQuery};

// ---- allocators ----

int32_t AllocatorAddRef(SupportHostAllocator* self) { return ++self->refCount; }

int32_t AllocatorRelease(SupportHostAllocator* self) {
    const int32_t count = --self->refCount;
    if (count != 0) return count;
    zvm::systemFree(const_cast<SupportHostAllocatorOps*>(self->ops));
    zvm::systemFree(self);
    return 0;
}

void* PlainAllocate(SupportHostAllocator*, uint32_t size, uint32_t) {
    if (size == kTooLarge) zvm::GCHeap::signalObjectTooLarge();
    return zvm::systemAlloc(size);
}

void* ZeroingAllocate(SupportHostAllocator*, uint32_t size, uint32_t) {
    if (size == 0) return nullptr;
    if (size == kTooLarge) zvm::GCHeap::signalObjectTooLarge();
    return zvm::systemAlloc(size, zvm::kSystemAllocZero);
}

void AllocatorFree(SupportHostAllocator*, void* block) { zvm::systemFreeIfNotNull(block); }

constexpr SupportHostAllocatorOps kPlainOps = {AllocatorAddRef, AllocatorRelease, nullptr, PlainAllocate,
                                               AllocatorFree};
constexpr SupportHostAllocatorOps kZeroingOps = {AllocatorAddRef, AllocatorRelease, nullptr, ZeroingAllocate,
                                                 AllocatorFree};

// ---- services ----

int32_t ServicesAddRef(SupportHostServices* self) { return ++self->refCount; }

int32_t ServicesRelease(SupportHostServices* self) {
    const int32_t count = --self->refCount;
    if (count != 0) return count;
    SupportHostAllocator* allocator = self->allocator;
    allocator->ops->free(allocator, const_cast<SupportHostServicesOps*>(self->ops));
    allocator->ops->free(allocator, self);
    allocator->ops->release(allocator);
    return 0;
}

int32_t ServicesReadFile(SupportHostServices* self, const char* name, SupportFileData* out) {
    out->data = nullptr;
    out->length = 0;
    if (self->basePath == nullptr || name == nullptr) return kSupportHostFailed;
    ZorvelFileString path;
    path.SetUTF8(self->basePath);
    path.AppendComponent(name);
    uint32_t size = 0;
    out->data = self->fileSystem->ReadWholeFile(path, &size);
    out->length = out->data != nullptr ? size : 0;
    // A missing or unreadable file is not a failure of the service: the data stays null.
    return kSupportHostOk;
}

void ServicesFreeBuffer(SupportHostServices*, void* buffer) { zvm::systemFreeIfNotNull(buffer); }

int32_t ServicesCurrentTime(SupportHostServices*, uint16_t* out, uint16_t count) {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t seconds = system_clock::to_time_t(now);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    const auto millisecond = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    const int components[kTimeComponents] = {
        utc.tm_year + 1900,           utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
        static_cast<int>(millisecond)};
    for (uint16_t i = 0; i < count && i < kTimeComponents; ++i) out[i] = static_cast<uint16_t>(components[i]);
    return kSupportHostOk;
}

void ServicesGlobalsField(SupportHostServices* self, int32_t index, void** out) {
    AdminSettings& s = *self->globals;
    switch (index) {
    case kSupportFieldExtendedReport: *out = &s.extendedReport; break;
    case kSupportFieldSupportPath: *out = s.secondSupportPath.ReplaceableText(); break;
    case kSupportFieldTraceToFile: *out = &s.traceToFile; break;
    case kSupportFieldTraceToFileGiven: *out = &s.traceFromSupportFile; break;
    case kSupportFieldTracePath: *out = s.traceFilePath.ReplaceableText(); break;
    case kSupportFieldTracePathGiven: *out = &s.traceFilePathGiven; break;
    case kSupportFieldReport: *out = &s.supportReport; break;
    default: *out = nullptr; break;
    }
}

void ServicesSetBasePath(SupportHostServices* self, const char* utf8) { self->basePath = utf8; }

constexpr SupportHostServicesOps kServicesOps = {ServicesAddRef,       ServicesRelease,    nullptr,
                                                 ServicesReadFile,     ServicesFreeBuffer, ServicesCurrentTime,
                                                 ServicesGlobalsField, ServicesSetBasePath};

}  // namespace

int32_t SupportHostRoot::Create(SupportHostRoot** out) {
    auto* root = static_cast<SupportHostRoot*>(zvm::systemAlloc(sizeof(SupportHostRoot), zvm::kSystemAllocMayFail));
    if (root == nullptr) return kSupportHostFailed;
    const SupportHostRootOps* ops =
        CopyTable(kRootOps, zvm::systemAlloc(sizeof(SupportHostRootOps), zvm::kSystemAllocMayFail));
    if (ops == nullptr) {
        zvm::systemFree(root);
        return kSupportHostFailed;
    }
    root->ops = ops;
    root->refCount = 1;
    *out = root;
    return kSupportHostOk;
}

int32_t SupportHostRoot::AddRef(SupportHostRoot* self) { return self->ops->addRef(self); }
int32_t SupportHostRoot::Release(SupportHostRoot* self) { return self->ops->release(self); }
int32_t SupportHostRoot::Query(SupportHostRoot* self, int32_t id, void** out) {
    return self->ops->query(self, id, out);
}

int32_t SupportHostAllocator::Create(bool zeroing, SupportHostAllocator** out) {
    auto* allocator =
        static_cast<SupportHostAllocator*>(zvm::systemAlloc(sizeof(SupportHostAllocator), zvm::kSystemAllocMayFail));
    if (allocator == nullptr) return kSupportHostFailed;
    const SupportHostAllocatorOps* ops = CopyTable(
        zeroing ? kZeroingOps : kPlainOps, zvm::systemAlloc(sizeof(SupportHostAllocatorOps), zvm::kSystemAllocMayFail));
    if (ops == nullptr) {
        zvm::systemFree(allocator);
        return kSupportHostFailed;
    }
    allocator->ops = ops;
    allocator->refCount = 1;
    *out = allocator;
    return kSupportHostOk;
}

int32_t SupportHostServices::Create(SupportHostAllocator* allocator, AdminSettings* globals, CoreFileSystem* fileSystem,
                                    SupportHostServices** out) {
    void* memory = allocator->ops->allocate(allocator, sizeof(SupportHostServices), 0);
    if (memory == nullptr) return kSupportHostNoServices;
    const SupportHostServicesOps* ops =
        CopyTable(kServicesOps, allocator->ops->allocate(allocator, sizeof(SupportHostServicesOps), 0));
    if (ops == nullptr) {
        allocator->ops->free(allocator, memory);
        return kSupportHostNoServices;
    }
    auto* services = static_cast<SupportHostServices*>(memory);
    services->ops = ops;
    services->refCount = 1;
    allocator->ops->addRef(allocator);
    services->allocator = allocator;
    services->globals = globals;
    services->fileSystem = fileSystem;
    services->basePath = nullptr;
    *out = services;
    return kSupportHostOk;
}
