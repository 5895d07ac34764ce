#include "core/player/PlayerHooks.h"

#include "core/PlayerHost/Canvas.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SBitmap.h"

void InstallPlayerHooks() {
    // Players are made on workers' threads too: the first call installs, under the static's guard.
    [[maybe_unused]] static const bool installed = [] {
        InstallMovieSecurityContextHook();
        InstallMenuCommandHook();
        InstallMovieLoadHook();
        InstallRequestCheckHook();
        InstallStageHooks();
        InstallDecompressorMakerHook();
        DisplayList::InstallPlayerAndViewHooks();
        Canvas::s_describeBitmap = [](SBitmap* bitmap, uint8_t* bits, int32_t rowBytes) {
            bitmap->DescribePixels(SBitmap::kFormat32Bit, bits, rowBytes);
        };
        return true;
    }();
}
