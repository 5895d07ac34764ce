#include "platformplayer/dialogs/ZV_ZRDialogPanel.h"

#include <algorithm>

#include "platform/PlayerTrace.h"

namespace {

constexpr double kButtonPadding = 10;
constexpr double kButtonHeight = 24;
// The system font at its size, and the caution icon by name.
constexpr double kSystemFontSize = 13;
constexpr const char kCautionImage[] = "caution";
constexpr const char kApplicationBadge[] = "caution+app";
constexpr const char kDefaultVersion[] = "2020,10";

// The panels open now, for the runtime's shutdown.
std::vector<ZV_ZRDialogPanel*>& OpenPanels() {
    static std::vector<ZV_ZRDialogPanel*> panels;
    return panels;
}

}  // namespace

ZV_ZRDialogPanel::ZV_ZRDialogPanel(const NSRect& contentRect, unsigned long styleMask)
    : m_content(NSRect{0, 0, contentRect.width, contentRect.height}) {
    setStyleMask(styleMask);
    setFrame(frameRectForContentRect(contentRect), false);
    setContentView(&m_content);
    if (hasCloseButton()) {
        m_closeButton = std::make_unique<NSButton>(NSRect{});
        m_closeButton->actionSelector = "closeDebuggerDialogNicely:";
        m_closeButton->action = [this](NSButton*) { closeDebuggerDialogNicely(); };
    }
    OpenPanels().push_back(this);
}

ZV_ZRDialogPanel::~ZV_ZRDialogPanel() {
    std::erase(OpenPanels(), this);
    setContentView(nullptr);
}

void ZV_ZRDialogPanel::closeDebuggerDialogNicely() {
    orderOut();
    m_code = kModalAbort;
    m_running = false;
}

void ZV_ZRDialogPanel::stopModalWithCode(int32_t code) {
    m_code = code;
    m_running = false;
}

bool ZV_ZRDialogPanel::sendEvent(int32_t type, uint32_t modifiers, const std::string& characters) {
    if (type == kKeyDownEvent && (modifiers & kCommandModifier) != 0)
        return s_mainMenuKeyEquivalent && s_mainMenuKeyEquivalent(characters, modifiers);
    // Return presses the default button, as the panel's key equivalent.
    if (type == kKeyDownEvent && characters == "\r") {
        if (NSButton* button = DefaultButton()) {
            button->mouseDown();
            return true;
        }
    }
    return false;
}

int32_t ZV_ZRDialogPanel::runModal() {
    m_code = kModalAbort;
    m_running = true;
    makeKeyAndOrderFront();
    if (!s_modalHost) {
        PlayerTrace("dialog \"%s\" not shown: answered as closed\n", title().c_str());
        closeDebuggerDialogNicely();
        return kModalAbort;
    }
    const int32_t answer = s_modalHost(*this);
    // A host that pressed nothing leaves the question unanswered: declined, as closed.
    if (m_running) closeDebuggerDialogNicely();
    return m_code == kModalAbort ? answer : m_code;
}

NSButton* ZV_ZRDialogPanel::AddButton(std::unique_ptr<NSButton> button) {
    NSButton* added = button.get();
    m_content.addSubview(added);
    m_buttons.push_back(std::move(button));
    return added;
}

NSTextView* ZV_ZRDialogPanel::AddMessageField(const NSRect& frame, bool selectable) {
    m_message = std::make_unique<NSTextView>(frame);
    m_message->editable = false;
    m_message->selectable = selectable;
    m_message->drawsBackground = false;
    m_message->font.size = kSystemFontSize;
    m_content.addSubview(m_message.get());
    return m_message.get();
}

NSImageView* ZV_ZRDialogPanel::AddCautionIcon(const NSRect& frame, bool appBadge) {
    m_icon = std::make_unique<NSImageView>(frame);
    m_icon->setImage(appBadge ? kApplicationBadge : kCautionImage);
    m_content.addSubview(m_icon.get());
    return m_icon.get();
}

NSButton* ZV_ZRDialogPanel::DefaultButton() const {
    for (const auto& button : m_buttons)
        if (button->keyEquivalent == "\r") return button.get();
    return nullptr;
}

std::string ZV_ZRDialogPanel::getPlayerVersionNumber() { return kDefaultVersion; }

std::unique_ptr<NSButton> ZV_ZRDialogPanel::sizedButtonWithTitle(const std::string& title, double minimumWidth) {
    NSFontSpec font;
    font.size = kSystemFontSize;
    const double fitted = NSGraphicsContext::textWidth(title, font) + kButtonPadding;
    auto button = std::make_unique<NSButton>(NSRect{0, 0, std::max(fitted, minimumWidth), kButtonHeight});
    button->title = title;
    return button;
}

void ZV_ZRDialogPanel::RuntimeIsShuttingDown() {
    // Closing may run a modal host's code: a copy of the list.
    const std::vector<ZV_ZRDialogPanel*> panels = OpenPanels();
    for (ZV_ZRDialogPanel* panel : panels) panel->closeDebuggerDialogNicely();
}
