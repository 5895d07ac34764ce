// Any text as a URL a redirect led to: its host root is a prefix of it followed by one slash, or
// there is none.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/player/HostRootUrl.h"
#include "platform/PlayerTrace.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    SetPlayerTraceObserver([](const char*) {});
    const std::string url(reinterpret_cast<const char*>(data), size);
    std::string root;
    if (GetHostRootUrl(url, &root)) {
        if (root.size() < 2 || root.back() != '/' || url.compare(0, root.size() - 1, root, 0, root.size() - 1) != 0)
            std::abort();
    } else if (!root.empty()) {
        std::abort();
    }
    SetPlayerTraceObserver(nullptr);
    return 0;
}
