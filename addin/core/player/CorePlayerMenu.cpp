// The player's context menu: a right click builds the menu of the object under the pointer and
// shows it through the platform's menu code; the built-in entries run the player's own commands.
#include <memory>

#include "core/CorePlayer/CorePlayer.h"
#include "core/PlayerHost/MenuItem.h"
#include "core/player/PlayerHooks.h"
#include "core/player/StageHitTest.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SObject.h"
#include "core/splay/ScriptPlayer.h"
#include "platform/PlayerTrace.h"

namespace {

// 16.16 factors: zooming in shows half the visible area, zooming out twice as much.
constexpr int32_t kZoomInFactor = 0x8000;
constexpr int32_t kZoomOutFactor = 0x20000;

}  // namespace

// The base player's DoMenuCommand runs the commands here.
void InstallMenuCommandHook() {
    CorePlayer::s_hooks.runMenuCommand = [](CorePlayer* player, int32_t command) { player->RunMenuCommand(command); };
}

void CorePlayer::RunMenuCommand(int32_t command) {
    if (tornDown) return;
    DisplayList* list = displayList;
    ScriptThread* root = rootMovie;
    switch (command) {
    case kMenuZoomIn:
        if (list != nullptr) list->ZoomBy(kZoomInFactor, nullptr);
        break;
    case kMenuZoomOut:
        if (list != nullptr) list->ZoomBy(kZoomOutFactor, nullptr);
        break;
    case kMenuActualSize:
        if (list != nullptr) list->ShowActualSize();
        break;
    case kMenuShowAll:
        if (list != nullptr) list->ShowAll();
        break;
    case kMenuQuality:
        if (list != nullptr) ToggleQuality(list);
        break;
    case kMenuQualityLow: SetQuality("low"); break;
    case kMenuQualityMedium: SetQuality("medium"); break;
    case kMenuQualityHigh: SetQuality("high"); break;
    case kMenuPlay:
        if (root == nullptr) break;
        if ((root->Flags() & ScriptThread::kPlaying) != 0)
            root->StopPlay();
        else
            root->Play();
        break;
    case kMenuLoop:
        if (root != nullptr) root->SetFlags(root->Flags() ^ ScriptThread::kLoop);
        break;
    case kMenuRewind:
        if (root == nullptr) break;
        root->StopPlay();
        root->GotoFrame(0);
        break;
    case kMenuForward:
        if (root == nullptr) break;
        root->StopPlay();
        root->GotoFrame(root->CurrentFrame() + 1);
        break;
    case kMenuBack:
        if (root == nullptr) break;
        root->StopPlay();
        if (root->CurrentFrame() > 0) root->GotoFrame(root->CurrentFrame() - 1);
        break;
    case kMenuPrint: PrintTimeline(nullptr, kPrintAll); break;
    default: break;  // "save" and unknown numbers: nothing to run
    }
    if (list != nullptr && displayList == list && !tornDown) UpdateScreen(list);
}

bool CorePlayer::OpenContextMenu(int32_t x, int32_t y) {
    if (tornDown || displayList == nullptr || platformMenus == nullptr) return false;
    DisplayList* list = displayList;
    SObject* under = hitTest != nullptr ? hitTest->ContextMenuTarget(list, x, y) : list->HitTestPoint(SPOINT{x, y}, 0);
    // Script content answers for objects that carry its display objects, the stage included; a
    // node without one (a clip's drawing) belongs to the nearest that has one above it.
    SObject* scripted = under != nullptr ? under : list->Root();
    for (int32_t depth = 0;
         scripted != nullptr && scripted->GetScriptObject() == nullptr && depth < ScriptThread::kMaxSpriteNesting;
         ++depth)
        scripted = scripted->m_parent;
    std::unique_ptr<ShownContextMenu> menu;
    if (s_hooks.buildScriptContextMenu != nullptr && scripted != nullptr && scripted->GetScriptObject() != nullptr) {
        menu = s_hooks.buildScriptContextMenu(this, scripted);
    } else {
        // Legacy content: the innermost clip holding the object, else the root movie.
        ScriptThread* clip = nullptr;
        int32_t depth = 0;
        for (SObject* o = under; o != nullptr && clip == nullptr && depth < ScriptThread::kMaxSpriteNesting;
             o = o->m_parent, ++depth)
            clip = o->m_thread;
        menu = BuildLegacyContextMenuFor(clip);
    }
    // Building ran script, which may have reset the player or dropped the platform's menus.
    if (menu == nullptr || tornDown || platformMenus == nullptr) return false;
    platformMenus->ShowContextMenu(menu.get(), x, y);
    return true;
}

void CorePlayer::HandShowMenuToPlatform(bool show, int32_t flag) {
    if (HandleFSCommand("FSCommand:showmenu", show ? "true" : "false", flag))
        PlayerTrace("PlatformFSCommand handled the visibility of main menu bar\n");
}
