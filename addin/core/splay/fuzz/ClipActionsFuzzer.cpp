// Runs arbitrary bytes as a clip-actions field (the first byte picks the movie version and the
// event bits): every block handed on lies inside the field, and a damaged record aborts the
// player instead of reading on.
#include <cstddef>
#include <cstdint>

#include "core/CorePlayer/CorePlayer.h"
#include "core/sobject/DisplayList.h"
#include "core/splay/ClipActions.h"
#include "core/splay/ScriptPlayer.h"

namespace {

struct Field {
    const uint8_t* begin = nullptr;
    const uint8_t* end = nullptr;
};

void CheckBlock(void* context, ScriptThread*, const uint8_t* actions, int32_t length) {
    const Field* field = static_cast<const Field*>(context);
    if (length < 0 || actions < field->begin || actions + length > field->end) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 16)) return 0;
    DisplayList::InstallPlayerAndViewHooks();
    CorePlayer player;
    DisplayList display(&player);
    ScriptPlayer movie(&player);
    Field field{data + 1, data + size};
    movie.SetActionEntry(&CheckBlock, &field);
    ClipActions actions;
    actions.SetOwner(display.Root());
    int32_t version = (data[0] & 1) != 0 ? ClipActions::kWideMaskVersion : ClipActions::kWideMaskVersion - 1;
    int32_t length = static_cast<int32_t>(size - 1);
    if (!actions.Attach(data + 1, length, 0, version)) return 0;
    actions.Attach(data + 1, length - length / 2, length / 2, version);  // a second record from the middle
    const uint32_t events[] = {0x1, ClipActions::kEventKeyPress, ClipActions::kEventInitialize, 0xFFFFFFFFu,
                               static_cast<uint32_t>(data[0]) << 8};
    for (uint32_t bits : events) (void)actions.Run(&movie, bits, data[0] >> 1, 0);
    ClipActions copy;
    copy.SetOwner(display.Root());
    copy.CopyFrom(actions);
    if (copy.AllEvents() != actions.AllEvents()) __builtin_trap();
    (void)copy.Run(&movie, 0x1, 0, 0);
    return 0;
}
