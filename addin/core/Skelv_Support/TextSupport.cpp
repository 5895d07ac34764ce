#include "core/Skelv_Support/TextSupport.h"

#include <mutex>

#include "core/Skelv_Support/SkelvSupport.h"
#include "modules/text/SkelvSystemFont.h"

namespace {

std::mutex g_supportMutex;
// Not a static object: its memory is the VM allocator's, which is gone before static destructors
// run, so it lives until DestroyTextSupport.
SkelvSupport* g_support = nullptr;
uint64_t g_generation = 0;

}  // namespace

SkelvSupport& GetTextSupport() {
    std::lock_guard<std::mutex> lock(g_supportMutex);
    if (g_support == nullptr) {
        g_support = new SkelvSupport();
        ++g_generation;
    }
    return *g_support;
}

void DestroyTextSupport() {
    std::lock_guard<std::mutex> lock(g_supportMutex);
    delete g_support;
    g_support = nullptr;
}

uint64_t TextSupportGeneration() {
    std::lock_guard<std::mutex> lock(g_supportMutex);
    return g_support != nullptr ? g_generation : 0;
}

bool CanOpenSystemFont(const std::u16string& name, bool bold, bool italic) {
    if (name.empty()) return false;
    SkelvSupport& support = GetTextSupport();
    SkelvError error = 0;
    const SkelvFontRequest request{reinterpret_cast<const uint16_t*>(name.data()), static_cast<int32_t>(name.size()),
                                   bold ? 1 : 0, italic ? 1 : 0};
    bool held = support.Acquire(false);
    SkelvFontStream* stream = SkelvSystemFontStream_Create(support.hostOps(), &error, &request);
    if (stream != nullptr && stream->Destroy != nullptr) stream->Destroy(stream);
    support.Release(&held);
    return stream != nullptr && error == 0;
}
