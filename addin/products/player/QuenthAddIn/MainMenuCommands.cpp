#include "products/player/QuenthAddIn/MainMenuCommands.h"

#include "core/CorePlayer/CorePlayer.h"
#include "core/CorePlayer/PlayerEntryGuard.h"
#include "core/PlatformKeyEvent.h"
#include "core/PlayerHost/View.h"
#include "core/sobject/DisplayList.h"
#include "core/splay/ScriptPlayer.h"
#include "platform/osx/MacBundle.h"
#include "products/player/QuenthAddIn/UserDefaults.h"

namespace {

constexpr const char kRecentDocumentsKey[] = "RecentlyOpenedDocuments";
// The label that keeps a movie from being printed from the menu.
constexpr const char kNoPrintLabel[] = "!#p";
// The print operation's mode for the menu's Print: no target.
constexpr int32_t kMenuPrintMode = 2;
// 16.16 factors: zooming in shows half the visible area, zooming out twice as much.
constexpr int32_t kZoomInFactor = 0x8000;
constexpr int32_t kZoomOutFactor = 0x20000;
constexpr int32_t kQualityMedium = 1;
// The titles of Play/Pause, from the bundle's string table.
constexpr const char kTitleTable[] = "StandalonePlayerLocalizable";
constexpr const char kPauseTitle[] = "CONTROL_PAUSE_MENUITEM";
constexpr const char kPlayTitle[] = "CONTROL_PLAY_MENUITEM";

// A title of the main bundle's table; empty when there is none.
std::string LocalizedTitle(const char* key) {
    MacBundle* bundle = MacBundle::MainBundle();
    const std::string* text = bundle != nullptr ? bundle->LocalizedString(kTitleTable, key) : nullptr;
    return text != nullptr ? *text : std::string();
}

// The header has been read and the movie is not broken.
bool IsReady(const ScriptPlayer* movie) { return movie != nullptr && movie->HeaderRead() && movie->LoadStatus() == 0; }

bool IsPlaying(const ScriptPlayer* movie) { return (movie->Flags() & ScriptThread::kPlaying) != 0; }

// A seek of the root timeline, then its queued actions and the view, unless the player goes.
void GoToFrame(CorePlayer* player, ScriptPlayer* movie, int32_t frame) {
    movie->GotoFrame(frame);
    if (player->shutDown()) return;
    player->DoActions(0);
    if (DisplayList* list = player->GetDisplayList()) player->UpdateScreen(list);
}

const char* QualityName(int32_t tag) { return tag == 0 ? "low" : tag == kQualityMedium ? "medium" : "high"; }

bool QualityMatches(int32_t tag, int32_t quality) {
    if (tag == 0 || tag == kQualityMedium) return quality == tag;
    return quality > kQualityMedium;
}

}  // namespace

MainMenuCommands::MainMenuCommands(Host host, UserDefaults* defaults) : m_host(std::move(host)), m_defaults(defaults) {
    const MenuOutlet fixed[] = {
        MenuOutlet::kOpen,    MenuOutlet::kOpenLocation,    MenuOutlet::kClearRecents, MenuOutlet::kClose,
        MenuOutlet::kPrint,   MenuOutlet::kCreateProjector, MenuOutlet::kCut,          MenuOutlet::kCopy,
        MenuOutlet::kPaste,   MenuOutlet::kClear,           MenuOutlet::kSelectAll,    MenuOutlet::k100Percent,
        MenuOutlet::kShowAll, MenuOutlet::kZoomIn,          MenuOutlet::kZoomOut,      MenuOutlet::kFullScreen};
    for (MenuOutlet outlet : fixed) m_items.push_back(AddinMenuItem{outlet});
    for (int32_t level = 0; level < 3; ++level) m_items.push_back(AddinMenuItem{MenuOutlet::kQuality, level});
    for (MenuOutlet outlet : {MenuOutlet::kPlayPause, MenuOutlet::kRewind, MenuOutlet::kStepForward,
                              MenuOutlet::kStepBack, MenuOutlet::kLoop})
        m_items.push_back(AddinMenuItem{outlet});
    RepopulateRecents();
}

AddinMenuItem* MainMenuCommands::Find(MenuOutlet outlet, int32_t tag) {
    for (AddinMenuItem& item : m_items)
        if (item.outlet == outlet && (outlet != MenuOutlet::kQuality || item.tag == tag)) return &item;
    return nullptr;
}

void MainMenuCommands::RepopulateRecents() {
    std::erase_if(m_items, [](const AddinMenuItem& item) { return item.outlet == MenuOutlet::kRecentDocument; });
    if (m_defaults == nullptr) return;
    auto at = m_items.begin();
    while (at != m_items.end() && at->outlet != MenuOutlet::kClearRecents) ++at;
    for (const std::string& document : m_defaults->GetArray(kRecentDocumentsKey)) {
        at = m_items.insert(at, AddinMenuItem{MenuOutlet::kRecentDocument, 0, document});
        ++at;
    }
}

void MainMenuCommands::Perform(AddinMenuItem& item) {
    switch (item.outlet) {
    case MenuOutlet::kOpen: {
        const std::string path = m_host.runOpenPanel ? m_host.runOpenPanel() : std::string();
        if (!path.empty() && m_host.openDocumentWithPath) m_host.openDocumentWithPath(path);
        return;
    }
    case MenuOutlet::kOpenLocation:
        if (m_host.showOpenLocation) m_host.showOpenLocation();
        return;
    case MenuOutlet::kRecentDocument:
        if (m_host.openDocumentWithURL) m_host.openDocumentWithURL(item.title);
        return;
    case MenuOutlet::kClearRecents:
        if (m_defaults != nullptr) {
            m_defaults->SetArray(kRecentDocumentsKey, {});
            m_defaults->Synchronize();
        }
        RepopulateRecents();
        return;
    case MenuOutlet::kClose:
        if (m_host.closeKeyWindow) m_host.closeKeyWindow();
        return;
    case MenuOutlet::kCreateProjector:
    case MenuOutlet::kOther: return;
    case MenuOutlet::kCut: PerformEditMenuAction(kKeyCut, "cut:"); return;
    case MenuOutlet::kCopy: PerformEditMenuAction(kKeyCopy, "copy:"); return;
    case MenuOutlet::kPaste: PerformEditMenuAction(kKeyPaste, "paste:"); return;
    case MenuOutlet::kClear: PerformEditMenuAction(kKeyClear, "delete:"); return;
    case MenuOutlet::kSelectAll: PerformEditMenuAction(kKeySelectAll, "selectAll:"); return;
    case MenuOutlet::kQuality:
        for (AddinMenuItem& other : m_items)
            if (other.outlet == MenuOutlet::kQuality) other.checked = &other == &item;
        [[fallthrough]];
    default: PlayerCommand(item.outlet, item.tag); return;
    }
}

void MainMenuCommands::PlayerCommand(MenuOutlet outlet, int32_t tag) {
    CorePlayer* player = m_player;
    if (player == nullptr) return;
    PlayerEntryGuard::Run(player, [&] {
        DisplayList* list = player->GetDisplayList();
        ScriptPlayer* movie = player->RootMovie();
        switch (outlet) {
        case MenuOutlet::kPrint: player->PrintTimeline(nullptr, kMenuPrintMode); break;
        case MenuOutlet::k100Percent:
            if (list != nullptr) list->ShowActualSize();
            break;
        case MenuOutlet::kShowAll:
            if (list != nullptr) list->ShowAll();
            break;
        case MenuOutlet::kZoomIn:
            if (list != nullptr) list->ZoomBy(kZoomInFactor, nullptr);
            break;
        case MenuOutlet::kZoomOut:
            if (list != nullptr) list->ZoomBy(kZoomOutFactor, nullptr);
            break;
        case MenuOutlet::kFullScreen:
            if (list != nullptr && player->GetView() != nullptr)
                player->GetView()->SetFullScreen(!player->GetView()->IsFullScreen(), false);
            break;
        case MenuOutlet::kQuality: player->SetQuality(QualityName(tag)); break;
        case MenuOutlet::kPlayPause:
            if (movie == nullptr) break;
            if (IsPlaying(movie))
                movie->StopPlay();
            else
                movie->Play();
            break;
        case MenuOutlet::kRewind:
            if (movie != nullptr) GoToFrame(player, movie, 0);
            break;
        case MenuOutlet::kStepForward:
        case MenuOutlet::kStepBack:
            if (movie == nullptr) break;
            if (IsPlaying(movie)) movie->StopPlay();
            GoToFrame(player, movie, movie->CurrentFrame() + (outlet == MenuOutlet::kStepForward ? 1 : -1));
            break;
        case MenuOutlet::kLoop:
            if (movie != nullptr) movie->SetFlags(movie->Flags() ^ ScriptThread::kLoop);
            break;
        default: break;
        }
    });
}

void MainMenuCommands::PerformEditMenuAction(int32_t key, const std::string& selector) {
    MenuTextResponder* text = m_host.textResponder ? m_host.textResponder() : nullptr;
    if (text != nullptr && text->RespondsTo(selector)) {
        text->Perform(selector);
        return;
    }
    CorePlayer* player = m_player;
    if (player == nullptr || player->GetView() == nullptr) return;
    PlayerEntryGuard::Run(player, [&] {
        // The command as a special key of its own: no key code, no modifiers, the last flag set.
        PlatformKeyEvent record(key, true, false, false, false, false, false, false, true, 0);
        (void)player->GetView()->OnKeyPress(record, false);
    });
}

int32_t MainMenuCommands::EditState(CorePlayer* player) {
    ViewTextTarget* field = player != nullptr ? player->FocusedEditTextTarget() : nullptr;
    if (field == nullptr) return 0;
    int32_t start = 0, end = 0;
    const bool selected = field->GetSelection(&start, &end) && start != end;
    const bool editable = field->IsEditable();
    int32_t state = kEditSelectAll;
    if (selected) state |= kEditCopy;
    if (selected && editable) state |= kEditCut | kEditClear;
    if (editable) state |= kEditPaste;
    return state;
}

bool MainMenuCommands::EditEnabled(MenuOutlet outlet, int32_t state) {
    MenuTextResponder* text = m_host.textResponder ? m_host.textResponder() : nullptr;
    const bool selected = text != nullptr && text->HasSelection();
    switch (outlet) {
    case MenuOutlet::kCut: return (state & kEditCut) != 0 || (selected && text->RespondsTo("cut:"));
    case MenuOutlet::kCopy: return (state & kEditCopy) != 0 || (selected && text->RespondsTo("copy:"));
    case MenuOutlet::kPaste: return (state & kEditPaste) != 0 || (text != nullptr && text->RespondsTo("paste:"));
    case MenuOutlet::kClear: return (state & kEditClear) != 0 || (selected && text->RespondsTo("delete:"));
    default: return (state & kEditSelectAll) != 0 || (text != nullptr && text->RespondsTo("selectAll:"));
    }
}

bool MainMenuCommands::ValidateMenuItem(AddinMenuItem& item) {
    const MenuOutlet outlet = item.outlet;
    auto answer = [&item](bool enabled) {
        item.enabled = enabled;
        return enabled;
    };
    if (outlet == MenuOutlet::kOpen || outlet == MenuOutlet::kOpenLocation)
        return answer(!(m_host.resourceMovieMode && m_host.resourceMovieMode()));
    if (outlet == MenuOutlet::kRecentDocument) return answer(true);
    if (outlet == MenuOutlet::kClearRecents) {
        int32_t recents = 0;
        for (const AddinMenuItem& other : m_items) recents += other.outlet == MenuOutlet::kRecentDocument ? 1 : 0;
        // The submenu holds its documents and Clear Recents itself.
        return answer(recents + 1 > 1);
    }
    // The player must take an entry now; entering proves it.
    CorePlayer* player = m_player;
    if (player != nullptr) {
        if (!player->shutDown() && player->ShouldAbort()) {
            player->AbortPlayer();
            return answer(false);
        }
        if (!PlayerEntryGuard::Run(player, [] {})) return answer(false);
    }
    ScriptPlayer* movie = player != nullptr ? player->RootMovie() : nullptr;
    const bool ready = IsReady(movie);
    switch (outlet) {
    case MenuOutlet::kClose: return answer(player != nullptr);
    case MenuOutlet::kPrint: return answer(ready && movie->FindLabel(kNoPrintLabel, 0, true) < 0);
    case MenuOutlet::kCreateProjector: return answer(false);
    case MenuOutlet::kCut:
    case MenuOutlet::kCopy:
    case MenuOutlet::kPaste:
    case MenuOutlet::kClear:
    case MenuOutlet::kSelectAll: return answer(EditEnabled(outlet, EditState(player)));
    default: break;
    }
    if (player == nullptr) return answer(false);
    DisplayList* list = player->GetDisplayList();
    View* view = player->GetView();
    const bool multiFrame = ready && movie->NumFrames() > 1;
    switch (outlet) {
    case MenuOutlet::k100Percent:
        item.checked = list != nullptr && (list->stageMode & DisplayList::kScaleModeMask) == DisplayList::kNoScale;
        return answer(ready);
    case MenuOutlet::kShowAll:
    case MenuOutlet::kZoomIn: return answer(ready);
    case MenuOutlet::kFullScreen: item.checked = view != nullptr && view->IsFullScreen(); return answer(ready);
    case MenuOutlet::kZoomOut: return answer(ready && list != nullptr && !SRECT::IsEmpty(list->zoomRect));
    case MenuOutlet::kQuality: item.checked = QualityMatches(item.tag, player->quality); return answer(true);
    case MenuOutlet::kPlayPause:
        item.title = LocalizedTitle(movie != nullptr && IsPlaying(movie) ? kPauseTitle : kPlayTitle);
        return answer(multiFrame);
    case MenuOutlet::kRewind: return answer(ready && movie->CurrentFrame() > 0);
    case MenuOutlet::kStepForward:
    case MenuOutlet::kLoop: return answer(multiFrame);
    case MenuOutlet::kStepBack: return answer(multiFrame && movie->CurrentFrame() > 0);
    default: return answer(item.enabled);
    }
}
