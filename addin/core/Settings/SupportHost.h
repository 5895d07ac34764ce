#pragma once

#include <cstdint>

struct AdminSettings;
class CoreFileSystem;

// The host side of the support-file check: reference-counted objects with tables of operations,
// handed to the verifier, which reaches the host only through them. Every object frees itself
// when its count reaches zero. The counts are plain: the check runs on one thread, under the
// core globals' lock.

constexpr int32_t kSupportHostOk = 0;
constexpr int32_t kSupportHostFailed = -1;
constexpr int32_t kSupportHostNoServices = -2;
constexpr int32_t kSupportHostUnknownQuery = -101;

// Query ids of the root.
constexpr int32_t kSupportQueryZeroingAllocator = 1000001;
constexpr int32_t kSupportQueryPlainAllocator = 1000002;
constexpr int32_t kSupportQueryRoot = 1000003;

struct SupportHostRoot;
struct SupportHostAllocator;
struct SupportHostServices;

struct SupportHostRootOps {
    int32_t (*addRef)(SupportHostRoot* self);
    int32_t (*release)(SupportHostRoot* self);
    int32_t (*query)(SupportHostRoot* self, int32_t id, void** out);
};

struct SupportHostRoot {
    const SupportHostRootOps* ops;
    int32_t refCount;

    static int32_t Create(SupportHostRoot** out);
    static int32_t AddRef(SupportHostRoot* self);
    static int32_t Release(SupportHostRoot* self);
    static int32_t Query(SupportHostRoot* self, int32_t id, void** out);
};

struct SupportHostAllocatorOps {
    int32_t (*addRef)(SupportHostAllocator* self);
    int32_t (*release)(SupportHostAllocator* self);
    void* unused;  // a slot the verifier's table layout reserves; never set or called
    void* (*allocate)(SupportHostAllocator* self, uint32_t size, uint32_t flags);
    void (*free)(SupportHostAllocator* self, void* block);
};

struct SupportHostAllocator {
    const SupportHostAllocatorOps* ops;
    int32_t refCount;

    // Plain blocks come from the program-wide allocator as they are; zeroing ones are cleared and
    // a zero size gives null.
    static int32_t Create(bool zeroing, SupportHostAllocator** out);
};

// What ReadFile hands out.
struct SupportFileData {
    char* data;
    uint32_t length;
};

// Indices of GlobalsField.
enum SupportGlobalsField : int32_t {
    kSupportFieldExtendedReport = 0,
    kSupportFieldSupportPath = 1,
    kSupportFieldTraceToFile = 2,
    kSupportFieldTraceToFileGiven = 3,
    kSupportFieldTracePath = 4,
    kSupportFieldTracePathGiven = 5,
    kSupportFieldReport = 6,
    kSupportFieldCount = 7,
};

struct SupportHostServicesOps {
    int32_t (*addRef)(SupportHostServices* self);
    int32_t (*release)(SupportHostServices* self);
    void* unused;  // as in the allocator's table
    int32_t (*readFile)(SupportHostServices* self, const char* name, SupportFileData* out);
    void (*freeBuffer)(SupportHostServices* self, void* buffer);
    int32_t (*currentTime)(SupportHostServices* self, uint16_t* out, uint16_t count);
    void (*globalsField)(SupportHostServices* self, int32_t index, void** out);
    void (*setBasePath)(SupportHostServices* self, const char* utf8);
};

struct SupportHostServices {
    const SupportHostServicesOps* ops;
    int32_t refCount;
    SupportHostAllocator* allocator;  // referenced; the object and its table come from it
    AdminSettings* globals;           // the support members of the core globals' settings
    CoreFileSystem* fileSystem;
    const char* basePath;  // owned by the caller, null until set

    static int32_t Create(SupportHostAllocator* allocator, AdminSettings* globals, CoreFileSystem* fileSystem,
                          SupportHostServices** out);
};
