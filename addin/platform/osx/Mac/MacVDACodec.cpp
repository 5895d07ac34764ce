#include "platform/osx/Mac/MacVDACodec.h"

#include <dlfcn.h>

#include <cstdio>
#include <mutex>

namespace {

struct VdaEntryPoints {
    void* create = nullptr;
    void* decode = nullptr;
    void* flush = nullptr;
    void* destroy = nullptr;
};

VdaEntryPoints g_entries;

}  // namespace

bool MacVDACodec::LoadFramework() {
    static std::once_flag once;
    std::call_once(once, [] {
        void* framework = dlopen(kFrameworkPath, RTLD_NOW);
        if (framework == nullptr) return;
        g_entries.create = dlsym(framework, "VDADecoderCreate");
        g_entries.decode = dlsym(framework, "VDADecoderDecode");
        g_entries.flush = dlsym(framework, "VDADecoderFlush");
        g_entries.destroy = dlsym(framework, "VDADecoderDestroy");
    });
    return g_entries.create != nullptr;
}

MacVDACodec* MacVDACodec::Create(Variant) {
    // Without the framework's decoder there is none to make.
    if (!LoadFramework()) return nullptr;
    // Stand-in: the decoder core over the framework is not built, so none either.
    return nullptr;
}

bool MacVDACodec::CodecInfo(Variant variant, char* out, int32_t capacity) {
    static constexpr const char* kWords[] = {"Video", "StageVideo", "VideoTexture"};
    if (out == nullptr || capacity <= 0 || variant < kVideo || variant > kVideoTexture) return false;
    std::snprintf(out, static_cast<size_t>(capacity), "AppleVA,H264,,,%s", kWords[variant]);
    return true;
}
