#include <dlfcn.h>

#include <cstdio>

#include "mediasdk/kernel/CLibrary.h"
#include "mediasdk/kernel/Kernel.h"
#include "mediasdk/kernel/StringBuilder.h"

namespace mediasdk::kernel {

namespace {

constexpr char kPutKernelSymbol[] = "IQXModule_QXModule_PutKernel";
constexpr size_t kSymbolBuffer = 256;
constexpr size_t kStaticNameBytes = 256;

using PutKernelEntry = void (*)(IKernel*);
using LoadEntry = void* (*)();
using UnloadEntry = void (*)(void*);

UTF8String utf8(const UTF16String& s) { return UTF8String::fromUTF16(s.data(), uint64_t(s.length())); }

void* symbol(void* library, const char* name) { return dlsym(library, name); }

}  // namespace

void* Kernel::loadMappedModule(const UTF16String& name) {
    UTF16String path;
    for (uint32_t i = 0; i < m_moduleMap->count(); ++i) {
        if (UTF16String::compare((*m_moduleMap)[i]->name, name) == 0) {
            path = (*m_moduleMap)[i]->path;
            break;
        }
    }
    return loadModule(name, path);
}

// The file of a module: with a path, that path (a bare file name is looked for in the working
// folder, not along the loader's search path); without one, lib<name>.so in the executable's
// folder.
void* Kernel::openLibraryModule(const UTF16String& name, const UTF16String& path, ModuleRecord** record) {
    const UTF8String moduleName = utf8(name);
    StringBuilder file;
    if (path.length() > 0) {
        const UTF8String given = utf8(path);
        if (given.indexOfCodePoint('/', 0) == kNotFound) file.appendCString("./");
        file.appendBytes(given.data(), uint64_t(given.length()));
    } else {
        UTF16String folder;
        if (executableFolder(&folder)) {
            file.appendUTF16(folder);
            file.appendCString("/lib");
            file.appendBytes(moduleName.data(), uint64_t(moduleName.length()));
            file.appendCString(".so");
        }
    }
    void* library = dlopen(file.c_str(), RTLD_NOW);
    if (!library) {
        const char* reason = dlerror();
        std::fprintf(stderr, "Note: Module %s was not loaded. Execution will continue without it (reason: %s)\n",
                     moduleName.c_str(), reason ? reason : "unknown");
        return nullptr;
    }
    char loadName[kSymbolBuffer];
    char unloadName[kSymbolBuffer];
    const bool namesFit =
        formatString(loadName, sizeof loadName, "IQXModule_%s_ModuleLoad", moduleName.c_str()) >= 0 &&
        formatString(unloadName, sizeof unloadName, "IQXModule_%s_ModuleUnload", moduleName.c_str()) >= 0;
    auto put = reinterpret_cast<PutKernelEntry>(symbol(library, kPutKernelSymbol));
    auto load = namesFit ? reinterpret_cast<LoadEntry>(symbol(library, loadName)) : nullptr;
    auto unload = namesFit ? reinterpret_cast<UnloadEntry>(symbol(library, unloadName)) : nullptr;
    if (!put)
        std::fprintf(stderr, "Failed to load %s from %s\n", kPutKernelSymbol, file.c_str());
    else if (!load)
        std::fprintf(stderr, "Failed to load %s from %s\n", loadName, file.c_str());
    else if (!unload)
        std::fprintf(stderr, "Failed to load %s from %s\n", unloadName, moduleName.c_str());
    if (!put || !load || !unload) {
        dlclose(library);
        return nullptr;
    }
    auto* r = new (std::malloc(sizeof(ModuleRecord))) ModuleRecord{nullptr, library, unload, 0, name, path};
    *record = r;
    put(this);
    return reinterpret_cast<void*>(load);
}

void* Kernel::loadModule(const UTF16String& name, const UTF16String& path) {
    if (name.compareCString("IKernel") == 0) return static_cast<IKernel*>(this);
    if (name.length() >= kModuleNameLimit || path.length() >= kModulePathLimit) return nullptr;
    MutexLocker locker(m_moduleLock);
    if (ModuleRecord** found = m_modules->find(ModuleKey(name, path))) {
        if ((*found)->references == 0) return nullptr;  // its load entry is running
        ++(*found)->references;
        return (*found)->module;
    }
    ModuleRecord* record = nullptr;
    LoadEntry load = nullptr;
    UTF16String keyPath = path;
    const UTF8String moduleName = utf8(name);
    const StaticModule* linked = nullptr;
    for (const StaticModule* s = m_staticModules; s && s->name; ++s) {
        if (std::strncmp(s->name, moduleName.c_str(), kStaticNameBytes) == 0) {
            linked = s;
            break;
        }
    }
    if (linked) {
        keyPath = UTF16String();
        load = linked->load;
        record = new (std::malloc(sizeof(ModuleRecord)))
            ModuleRecord{nullptr, nullptr, linked->unload, 0, name, UTF16String()};
    } else {
        load = reinterpret_cast<LoadEntry>(openLibraryModule(name, path, &record));
        if (!load) return nullptr;
    }
    const ModuleKey key(name, keyPath);
    m_modules->put(key, record);
    void* module = load();
    if (!module) {
        m_modules->remove(key);
        if (record->library) dlclose(record->library);
        deleteWithFree(record);
        return nullptr;
    }
    record->module = module;
    m_loaded->put(module, record);
    record->references = 1;
    return module;
}

void Kernel::unloadModule(void* module) {
    if (!module || module == static_cast<IKernel*>(this)) return;
    MutexLocker locker(m_moduleLock);
    ModuleRecord** found = m_loaded->find(module);
    if (!found) return;
    ModuleRecord* record = *found;
    if (--record->references != 0) return;
    record->unload(module);
    if (record->library) dlclose(record->library);
    // The record keeps the name and path of its key (an empty path stays empty), so this finds it.
    m_modules->remove(ModuleKey(record->name, record->path));
    m_loaded->remove(module);
    deleteWithFree(record);
}

}  // namespace mediasdk::kernel
