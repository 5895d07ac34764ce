#include "platformplayer/dialogs/ScriptDialogs.h"

#include <map>

#include "platform/PlayerTrace.h"

namespace {

constexpr double kPanelWidth = 540;
constexpr double kButtonMargin = 14;
constexpr double kButtonY = 16;
constexpr unsigned long kTitledClosableMiniaturizable =
    NSWindowStyleMaskTitled | NSWindowStyleMaskClosable | NSWindowStyleMaskMiniaturizable;
constexpr const char kKillScriptTitle[] = "Velnor Zorvel Player";
constexpr const char kReturnKey[] = "\r";
constexpr int32_t kStayLocal = 1;
constexpr int32_t kOpenSettings = 2;

// Right-aligned pair: the default button at the margin, the other directly to its left.
void PlaceButtons(NSButton* first, NSButton* second) {
    const NSRect a = first->frame();
    const double x = kPanelWidth - (a.width + kButtonMargin);
    first->setFrame(NSRect{x, kButtonY, a.width, a.height});
    const NSRect b = second->frame();
    second->setFrame(NSRect{x - b.width, kButtonY, b.width, b.height});
}

NSButton* AddButton(ZV_ZRDialogPanel& panel, const std::string& title, double minimumWidth, bool isDefault,
                    const char* selector, int32_t code) {
    auto button = ZV_ZRDialogPanel::sizedButtonWithTitle(title, minimumWidth);
    if (isDefault) button->keyEquivalent = kReturnKey;
    button->actionSelector = selector;
    button->action = [&panel, code](NSButton*) {
        panel.orderOut();
        panel.stopModalWithCode(code);
    };
    return panel.AddButton(std::move(button));
}

}  // namespace

std::string PlayerUILocalizedString(const std::string& key) {
    static const std::map<std::string, std::string> kFallbacks = {
        {"LocalSecurity_Title", "Velnor Zorvel Player Security"},
        {"LocalSecurity_OKBtn", "OK"},
        {"LocalSecurity_SettingsBtn", "Settings..."},
        {"LocalSecurity_Line1", "Velnor Zorvel Player has stopped a potentially unsafe operation. The following local "
                                "application on your computer or network:"},
        {"LocalSecurity_Line2", "is trying to communicate with this Internet-enabled location:"},
        {"LocalSecurity_Line3", "To let this application communicate with the Internet, click Settings.\nYou must "
                                "restart this application after changing your settings."},
        {"DebugFailed_Header", "Velnor Zorvel Player"},
        {"DebugFailed_Message",
         "A connection to the Debugger or Profiler could not be established by Velnor Zorvel Player."},
    };
    const auto found = kFallbacks.find(key);
    return found != kFallbacks.end() ? found->second : key;
}

ZV_LocalSecurityDialogController::ZV_LocalSecurityDialogController()
    : mPanel(std::make_unique<ZV_ZRDialogPanel>(NSRect{0, 0, kPanelWidth, 350}, kTitledClosableMiniaturizable)) {
    mPanel->setTitle(PlayerUILocalizedString("LocalSecurity_Title"));
    mPanel->center();
    mPanel->AddCautionIcon(NSRect{20, 266, 64, 64}, false);
    mMessageTextField = mPanel->AddMessageField(NSRect{104, 60, 416, 270}, true);
    NSButton* settings = AddButton(*mPanel, PlayerUILocalizedString("LocalSecurity_SettingsBtn"), 100, true,
                                   "iaSettingsButtonPressed:", ZV_ZRDialogPanel::kFirstButtonCode);
    NSButton* ok = AddButton(*mPanel, PlayerUILocalizedString("LocalSecurity_OKBtn"), 100, false,
                             "iaOKButtonPressed:", ZV_ZRDialogPanel::kSecondButtonCode);
    PlaceButtons(settings, ok);
    mLine1Text = PlayerUILocalizedString("LocalSecurity_Line1");
    mLine2Text = PlayerUILocalizedString("LocalSecurity_Line2");
    mLine3Text = PlayerUILocalizedString("LocalSecurity_Line3");
}

void ZV_LocalSecurityDialogController::setFieldStrings(const std::string& application,
                                                       const std::string& accessedDomain) {
    mMessageTextField->string =
        mLine1Text + "\n\n" + application + "\n\n" + mLine2Text + "\n\n" + accessedDomain + "\n\n" + mLine3Text;
}

ZV_KillScriptDialogController::ZV_KillScriptDialogController(const std::string& message, const std::string& yes,
                                                             const std::string& no)
    : mPanel(std::make_unique<ZV_ZRDialogPanel>(NSRect{0, 0, kPanelWidth, 200}, NSWindowStyleMaskTitled)),
      mLine1Text(message) {
    mPanel->setTitle(kKillScriptTitle);
    mPanel->center();
    mPanel->AddCautionIcon(NSRect{20, 116, 64, 64}, false);
    mPanel->AddMessageField(NSRect{104, 20, 416, 150}, false)->string = mLine1Text;
    NSButton* yesButton = AddButton(*mPanel, yes, 70, true, "iaYesButtonPressed:", ZV_ZRDialogPanel::kFirstButtonCode);
    NSButton* noButton = AddButton(*mPanel, no, 70, false, "iaNoButtonPressed:", ZV_ZRDialogPanel::kSecondButtonCode);
    PlaceButtons(yesButton, noButton);
}

int32_t RunLocalSecurityDialog(const NSBundle&, const std::string& fieldStrings, const std::string& accessedDomain) {
    // The panel's texts are built in (no translation table), so the bundle adds nothing yet.
    ZV_LocalSecurityDialogController controller;
    controller.setFieldStrings(fieldStrings, accessedDomain);
    return controller.runDialog();
}

bool RunKillScriptDialog(const std::string& message, const std::string& yesButton, const std::string& noButton) {
    ZV_KillScriptDialogController controller(message, yesButton, noButton);
    return controller.runDialog() != ZV_ZRDialogPanel::kSecondButtonCode;
}

void ShowDebuggerFailureAlert() {
    ZV_ZRDialogPanel alert(NSRect{0, 0, 420, 150}, NSWindowStyleMaskTitled);
    alert.setTitle(PlayerUILocalizedString("DebugFailed_Header"));
    alert.center();
    alert.AddCautionIcon(NSRect{20, 66, 64, 64}, true);
    alert.AddMessageField(NSRect{104, 50, 300, 80}, true)->string = PlayerUILocalizedString("DebugFailed_Message");
    NSButton* ok = alert.AddButton(ZV_ZRDialogPanel::sizedButtonWithTitle("OK", 70));
    ok->keyEquivalent = kReturnKey;
    ok->action = [&alert](NSButton*) {
        alert.orderOut();
        alert.stopModalWithCode(ZV_ZRDialogPanel::kFirstButtonCode);
    };
    const NSRect frame = ok->frame();
    ok->setFrame(NSRect{420 - (frame.width + kButtonMargin), kButtonY, frame.width, frame.height});
    (void)alert.runModal();
}

int32_t AskLocalSecurity(const std::string& application, const std::string& domain) {
    const int32_t code = RunLocalSecurityDialog(NSBundle::mainBundle(), application, domain);
    if (code == ZV_ZRDialogPanel::kSecondButtonCode) return kStayLocal;
    if (code == ZV_ZRDialogPanel::kFirstButtonCode) return kOpenSettings;
    PlayerTrace("Assert failed: products/player/osx/dialogs/ScriptDialogs.cpp(%d)\n", __LINE__);
    return kStayLocal;
}
