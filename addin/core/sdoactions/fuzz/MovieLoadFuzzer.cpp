// Plays arbitrary bytes as a loaded movie: the first byte picks the target (level 1, level 2, the
// first reserved level, or the place of the root's clip "holder") and whether the URL part runs
// through the file-path decoding; the bytes up to the first newline are the load's URL (made
// absolute against the root movie's), the rest the content, an exact-size copy so that a read
// past it is an AddressSanitizer report. The loaded movie's frames and actions run for a few
// steps, then it is unloaded (or its clip emptied) and the player goes with what is left.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "NoLocalConnectionBlocks.h"
#include "PrivateFileRoot.h"
#include "core/sdoactions/ActionPlayer.h"
#include "core/sdoactions/CorePlayerInstall.h"
#include "core/splay/ScriptPlayer.h"
#include "dwz/ActionAssembler.h"
#include "dwz/DwzWriter.h"
#include "platform/PlayerTrace.h"
#include "vm/memory/GCHeap.h"

namespace {

void Quiet(void*, const std::string&) {}

// The root places an empty sprite named "holder".
const std::vector<uint8_t>& RootMovie() {
    static const std::vector<uint8_t> bytes = [] {
        DwzWriter movie(8, SRECT{0, 4000, 0, 4000}, 12 << 8);
        DwzWriter holder(8, SRECT{}, 0);
        holder.ShowFrame();
        movie.DefineSprite(1, holder);
        const std::string name = "holder";
        movie.PlaceObject2(2, 1, nullptr, nullptr, &name);
        movie.ShowFrame();
        movie.ShowFrame();
        return movie.Finish(false);
    }();
    return bytes;
}

}  // namespace

// The player traces each load's outcome: kept off standard error.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    SetPlayerTraceObserver([](const char*) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    UsePrivateFileRoot();
    if (size < 1 || size > (1u << 16)) return 0;
    const uint8_t mode = data[0];
    size_t split = 1;
    while (split < size && data[split] != '\n') ++split;
    const std::string url(reinterpret_cast<const char*>(data + 1), split - 1);
    std::vector<uint8_t> content(data + std::min(split + 1, size), data + size);

    if (zvm::GCHeap::instance() == nullptr) zvm::GCHeap::init(zvm::GCHeapConfig());
    InstallCorePlayerHooks();
    ActionPlayer player;
    KeepOffLocalConnectionBlocks(&player);
    ActionInterpreter& in = player.Interpreter();
    in.SetTraceSink(&Quiet, nullptr);
    in.SetActionBudget(20000);
    ScriptPlayer& root = *player.RootMovie();
    root.SetURL("http://movies.example/dir/root.dwz");
    const std::vector<uint8_t>& rootBytes = RootMovie();
    root.SetExpectedLength(static_cast<int32_t>(rootBytes.size()));
    root.PushData(rootBytes.data(), static_cast<int32_t>(rootBytes.size()), 1);
    root.FinishData();
    root.SetDataComplete(true, 8);
    player.DoActions(0);

    const std::string absolute = CorePlayer::MovieLoadURL(url, root.URL());
    const std::string path = (mode & 0x10) != 0 ? CorePlayer::FileURLPath(url) : std::string();
    (void)path;
    static const int32_t kLevels[] = {1, 2, CorePlayer::kFirstReservedLevel, -1};
    const int32_t level = kLevels[mode % 4];
    player.PlayLoadedMovie(level, level < 0 ? "/holder" : "", absolute.empty() ? url : absolute, content);
    for (int32_t step = 0; step < 3 && !player.abortStatus(); ++step) {
        root.AdvanceFrame();
        player.AdvanceLevels();
        player.DoActions(0);
    }
    if ((mode & 0x20) != 0) {
        if (level >= 0)
            player.UnloadLevel(level);
        else if (ScriptThread* clip = in.FindTarget(&root, "/holder"); clip != nullptr)
            player.ReplaceClipWithMovie(clip);
    }
    player.DoURLRequests(1);
    return 0;
}
