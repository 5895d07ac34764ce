#pragma once
// The runtime's modal panels on the UI toolkit's window and view models: a caution icon, a
// message and buttons, run modally by the program's modal host. Without a host (headless) a panel
// takes its default answer at once, traced, and never blocks. The runtime's shutdown closes every
// open panel and aborts its modal loop. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "appkit/NSButton.h"
#include "appkit/NSImageView.h"
#include "appkit/NSTextView.h"
#include "mac/NSWindow.h"

class ZV_ZRDialogPanel : public NSWindow {
public:
    // Modal codes: the two buttons', and the code of a loop that was aborted.
    static constexpr int32_t kFirstButtonCode = 1000;
    static constexpr int32_t kSecondButtonCode = 1001;
    static constexpr int32_t kModalAbort = -1000;
    // A key-down with the Command modifier goes to the main menu.
    static constexpr int32_t kKeyDownEvent = 10;
    static constexpr uint32_t kCommandModifier = 0x100000;

    ZV_ZRDialogPanel(const NSRect& contentRect, unsigned long styleMask);
    ~ZV_ZRDialogPanel() override;

    // Hides the panel and aborts its modal loop (the close button, the runtime's shutdown).
    void closeDebuggerDialogNicely();
    // Ends the modal loop with the code.
    void stopModalWithCode(int32_t code);
    // A key event: Command-key shortcuts reach the main menu while the panel is modal; true when
    // the menu took it.
    bool sendEvent(int32_t type, uint32_t modifiers, const std::string& characters);
    // Runs the panel modally: the host's answer; without a host the loop is aborted at once (the
    // answer of a closed panel), traced.
    int32_t runModal();
    bool hasCloseButton() const { return (styleMask() & NSWindowStyleMaskClosable) != 0; }

    // The panel's views, owned here (content view first).
    NSView* content() { return &m_content; }
    NSButton* AddButton(std::unique_ptr<NSButton> button);
    NSTextView* AddMessageField(const NSRect& frame, bool selectable);
    NSImageView* AddCautionIcon(const NSRect& frame, bool appBadge);
    const std::vector<std::unique_ptr<NSButton>>& buttons() const { return m_buttons; }
    NSTextView* messageField() const { return m_message.get(); }
    NSImageView* icon() const { return m_icon.get(); }
    // The button whose key equivalent is Return, or null.
    NSButton* DefaultButton() const;

    // The version shown in panels: the bundle's short version, else "2020,10".
    static std::string getPlayerVersionNumber();
    // A push button fitted to its title: its text width + 10, at least minimumWidth; 24 high.
    static std::unique_ptr<NSButton> sizedButtonWithTitle(const std::string& title, double minimumWidth);

    // Every open panel is closed and its loop aborted ("ZRIsShuttingDownNotification").
    static void RuntimeIsShuttingDown();

    // Answers a panel that runs modally: presses one of its buttons (or closes it) and returns,
    // or returns kModalAbort. Installed by the program or a test; none: the default answer.
    static inline std::function<int32_t(ZV_ZRDialogPanel& panel)> s_modalHost;
    // The main menu's key equivalents (Command-Q ...); true when an item took the key.
    static inline std::function<bool(const std::string& characters, uint32_t modifiers)> s_mainMenuKeyEquivalent;

private:
    NSView m_content;
    std::vector<std::unique_ptr<NSButton>> m_buttons;
    std::unique_ptr<NSTextView> m_message;
    std::unique_ptr<NSImageView> m_icon;
    // The close button's view (a titled, closable panel's).
    std::unique_ptr<NSButton> m_closeButton;
    int32_t m_code = kModalAbort;
    bool m_running = false;
};
