#pragma once
// The player's modal questions: the local-security prompt, the slow-script prompt and the
// debugger-failure alert, as panels of caution icon, message and two buttons (ZV_ZRDialogPanel).
// Texts come from the "PlayerUILocalizable" table, with the English fallbacks.
#include <cstdint>
#include <memory>
#include <string>

#include "mac/NSBundle.h"
#include "platformplayer/dialogs/ZV_ZRDialogPanel.h"

// The localised text of a key of the "PlayerUILocalizable" table (the English fallback here).
std::string PlayerUILocalizedString(const std::string& key);

class ZV_LocalSecurityDialogController {
public:
    ZV_LocalSecurityDialogController();
    // The message: line 1, the application, line 2, the domain, line 3, blank lines between.
    void setFieldStrings(const std::string& application, const std::string& accessedDomain);
    int32_t runDialog() { return mPanel->runModal(); }
    ZV_ZRDialogPanel* panel() const { return mPanel.get(); }

private:
    void iaOKButtonPressed();
    void iaSettingsButtonPressed();

    std::unique_ptr<ZV_ZRDialogPanel> mPanel;
    NSTextView* mMessageTextField = nullptr;
    std::string mLine1Text;
    std::string mLine2Text;
    std::string mLine3Text;
};

class ZV_KillScriptDialogController {
public:
    ZV_KillScriptDialogController(const std::string& message, const std::string& yes, const std::string& no);
    int32_t runDialog() { return mPanel->runModal(); }
    ZV_ZRDialogPanel* panel() const { return mPanel.get(); }

private:
    std::unique_ptr<ZV_ZRDialogPanel> mPanel;
    std::string mLine1Text;
};

// Runs the local-security panel of the bundle's resources; its modal code unchanged (1001 OK,
// 1000 Settings, else aborted): mapping codes to answers is the caller's.
int32_t RunLocalSecurityDialog(const NSBundle& bundle, const std::string& fieldStrings,
                               const std::string& accessedDomain);
// True unless No (1001) was chosen: a closed or aborted panel stops the script.
bool RunKillScriptDialog(const std::string& message, const std::string& yesButton, const std::string& noButton);
// The plain alert that a debugger or profiler could not be reached.
void ShowDebuggerFailureAlert();

// The player's answer to the local-security question: 1 stay local, 2 open the settings.
int32_t AskLocalSecurity(const std::string& application, const std::string& domain);
