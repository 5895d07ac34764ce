// A legacy clip's context menu, read from the movie's menu objects.
#include "core/sdoactions/LegacyContextMenu.h"

#include <string>

#include "core/CorePlayer/CorePlayer.h"
#include "core/UTFConversion.h"
#include "core/sdoactions/ActionInterpreter.h"
#include "core/sdoactions/ActionPlayer.h"
#include "core/sdoactions/LegacyMenuItemAction.h"
#include "core/sdoactions/ScriptAtom.h"
#include "core/sdoactions/ScriptObject.h"

namespace {

// More custom items than any menu can show are not read.
constexpr int32_t kMaxCustomItems = 1024;

ScriptObject* MemberObject(CorePlayer* player, ScriptObject* object, const char* name) {
    ScriptAtom value;
    if (object == nullptr || !player->GetVariableByName(object, name, &value)) return nullptr;
    return value.IsObject() ? value.GetObject() : nullptr;
}

bool MemberBoolean(CorePlayer* player, ScriptObject* object, const char* name, bool otherwise) {
    ScriptAtom value;
    if (!player->GetVariableByName(object, name, &value) || value.IsUndefined()) return otherwise;
    return player->AtomToBoolean(value);
}

std::u16string MemberText(CorePlayer* player, ScriptObject* object, const char* name) {
    ScriptAtom value;
    player->GetVariableByName(object, name, &value);
    const std::string text = player->AtomToString(value);
    const int count = static_cast<int>(text.size());
    // A UTF-8 text never has more UTF-16 units than bytes.
    std::u16string units(static_cast<size_t>(count) + 1, u'\0');
    const int made = ConvertUTF8ToUTF16(text.data(), count, units.data(), count + 1);
    units.resize(static_cast<size_t>(made > 0 ? made : 0));
    while (!units.empty() && units.back() == u'\0') units.pop_back();
    return units;
}

bool IsFunction(ScriptObject* object) { return object != nullptr && object->m_isFunction; }

}  // namespace

std::unique_ptr<ShownContextMenu> BuildLegacyContextMenu(CorePlayer* player, ScriptThread* clip) {
    ActionInterpreter* in = player != nullptr ? player->legacyScript : nullptr;
    if (in == nullptr || player->platformMenus == nullptr) return nullptr;
    ActionInterpreter::OutsideRun run(in);
    ScriptObject* target = in->ClipObject(clip);
    ScriptObject* menu = MemberObject(player, target, "menu");
    if (menu == nullptr && clip != nullptr) {
        target = in->ClipObject(nullptr);
        menu = MemberObject(player, target, "menu");
    }
    auto shown = std::make_unique<ShownContextMenu>();
    if (menu != nullptr) {
        // The menu's own onSelect(target, menu) before it shows.
        ScriptObject* onSelect = MemberObject(player, menu, "onSelect");
        if (IsFunction(onSelect)) {
            in->PushStack(ScriptAtom::FromObjectPtr(menu));
            in->PushStack(target != nullptr && target->m_clip != nullptr ? in->ClipAtom(clip)
                                                                         : ScriptAtom::FromObjectPtr(target));
            if (player->CallScriptFunction(nullptr, nullptr, "", 2, false, onSelect)) player->DoActions(0);
            in->PopStack();
        }
        ScriptObject* items = MemberObject(player, menu, "customItems");
        ScriptAtom length;
        int32_t count = 0;
        if (items != nullptr && player->GetVariableByName(items, "length", &length)) {
            const double n = length.IsNumber() ? player->AtomToNumber(length) : 0;
            count = n > 0 ? static_cast<int32_t>(n < kMaxCustomItems ? n : kMaxCustomItems) : 0;
        }
        for (int32_t i = 0; i < count; ++i) {
            ScriptObject* item = MemberObject(player, items, std::to_string(i).c_str());
            if (item == nullptr || !MemberBoolean(player, item, "visible", true)) continue;
            const bool separator = MemberBoolean(player, item, "separatorBefore", false);
            std::shared_ptr<PlatformMenuItem> entry = player->platformMenus->CreateMenuItem(separator);
            if (entry == nullptr) continue;
            entry->SetLabel(MemberText(player, item, "caption"));
            entry->SetEnabled(MemberBoolean(player, item, "enabled", true));
            ScriptObject* function = MemberObject(player, item, "onSelect");
            entry->SetAction(std::make_shared<LegacyMenuItemAction>(player, item, target,
                                                                    IsFunction(function) ? function : nullptr));
            shown->entries.push_back({entry, separator});
        }
    }
    ScriptObject* builtIn = MemberObject(player, menu, "builtInItems");
    for (int32_t command = 0; command < kMenuCommandCount; ++command) {
        if (builtIn == nullptr || MemberBoolean(player, builtIn, BuiltInMenuName(command), true))
            AppendBuiltInMenuEntry(player, command, shown.get());
    }
    return shown;
}

std::unique_ptr<ShownContextMenu> ActionPlayer::BuildLegacyContextMenuFor(ScriptThread* clip) {
    return BuildLegacyContextMenu(this, clip);
}
