// Any bytes as the content a load brought: whatever kind they sniff as, an image decodes within
// the image size limit or gives nothing, and the pixels stay inside the bitmap.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/CorePlayer/CorePlayer.h"
#include "core/player/LoadedImage.h"
#include "core/player/PlayerHooks.h"
#include "core/sobject/SBitmap.h"
#include "platform/PlayerTrace.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    SetPlayerTraceObserver([](const char*) {});
    InstallPlayerHooks();
    static CorePlayer player;
    player.SetCurrentDwzVersion(13);
    const auto bitmap = LoadedImage::Decode(&player, data, static_cast<int32_t>(size));
    if (bitmap != nullptr && int64_t{bitmap->GetWidth()} * bitmap->GetHeight() > LoadedImage::kMaxPixels) std::abort();
    SetPlayerTraceObserver(nullptr);
    return 0;
}
