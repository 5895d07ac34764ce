#pragma once
// The add-in's main menu: its items (the application's outlets), what each does to the movie of
// the key window and how each is validated (enabled, checked, retitled) before the menu shows.
// Every player command runs inside the player entry; main thread only.
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

class CorePlayer;
class UserDefaults;

enum class MenuOutlet : int32_t {
    kOpen,
    kOpenLocation,
    kRecentDocument,
    kClearRecents,
    kClose,
    kPrint,
    kCreateProjector,
    kCut,
    kCopy,
    kPaste,
    kClear,
    kSelectAll,
    k100Percent,
    kShowAll,
    kZoomIn,
    kZoomOut,
    kFullScreen,
    kQuality,
    kPlayPause,
    kRewind,
    kStepForward,
    kStepBack,
    kLoop,
    kOther,
};

struct AddinMenuItem {
    explicit AddinMenuItem(MenuOutlet o = MenuOutlet::kOther, int32_t t = 0, std::string text = {})
        : outlet(o), tag(t), title(std::move(text)) {}
    MenuOutlet outlet = MenuOutlet::kOther;
    // The quality items' level (0 low, 1 medium, else high).
    int32_t tag = 0;
    std::string title;
    bool enabled = false;
    bool checked = false;
};

// A native text field that has the keyboard (the open-location field): the edit commands go to it
// before the movie.
class MenuTextResponder {
public:
    virtual ~MenuTextResponder() = default;
    // Whether it takes the command ("cut:", "copy:", "paste:", "delete:", "selectAll:").
    virtual bool RespondsTo(const std::string& selector) = 0;
    virtual void Perform(const std::string& selector) = 0;
    virtual bool HasSelection() = 0;
};

class MainMenuCommands {
public:
    // Edit-state bits of the player's focus and the key ids of the runtime's edit commands.
    static constexpr int32_t kEditCut = 2;
    static constexpr int32_t kEditCopy = 4;
    static constexpr int32_t kEditPaste = 8;
    static constexpr int32_t kEditClear = 16;
    static constexpr int32_t kEditSelectAll = 32;
    static constexpr int32_t kKeyCut = 9;
    static constexpr int32_t kKeyCopy = 10;
    static constexpr int32_t kKeyPaste = 11;
    static constexpr int32_t kKeyClear = 7;
    static constexpr int32_t kKeySelectAll = 12;

    // What the application does for the commands that are its own.
    struct Host {
        std::function<bool()> resourceMovieMode;
        // The open panel's chosen path, or empty for no choice.
        std::function<std::string()> runOpenPanel;
        std::function<void(const std::string& path)> openDocumentWithPath;
        std::function<void(const std::string& url)> openDocumentWithURL;
        std::function<void()> showOpenLocation;
        std::function<void()> closeKeyWindow;
        // The key window's first responder when it is a native text field, else null.
        std::function<MenuTextResponder*()> textResponder;
    };

    MainMenuCommands(Host host, UserDefaults* defaults);

    // The player of the key window (null: none, or the key window shows no player).
    void SetKeyPlayer(CorePlayer* player) { m_player = player; }
    CorePlayer* keyPlayer() const { return m_player; }

    // The menu's items in order; the recent documents' items follow the outlet kRecentDocument
    // rows, repopulated from the user defaults.
    std::vector<AddinMenuItem>& items() { return m_items; }
    AddinMenuItem* Find(MenuOutlet outlet, int32_t tag = 0);
    void RepopulateRecents();

    // The item's action.
    void Perform(AddinMenuItem& item);
    // Enables, checks and retitles the item; the answer is its enabled state.
    bool ValidateMenuItem(AddinMenuItem& item);

    // The edit commands: the native field's selector, else the runtime's key to the player's view.
    void PerformEditMenuAction(int32_t key, const std::string& selector);
    // The player's edit state for its focus (kEdit* bits).
    static int32_t EditState(CorePlayer* player);

private:
    void PlayerCommand(MenuOutlet outlet, int32_t tag);
    bool EditEnabled(MenuOutlet outlet, int32_t state);

    Host m_host;
    UserDefaults* m_defaults;
    CorePlayer* m_player = nullptr;
    std::vector<AddinMenuItem> m_items;
};
