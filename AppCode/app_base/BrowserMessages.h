// The process messages the browser process takes from a page's renderer, one row each: the name
// as sent, the browser client's member that handles it, and its arguments. The renderer builds
// its messages from these rows and the browser client dispatches through them, so a name or an
// argument cannot differ between the two sides.
#pragma once

#include "app_base/MessageArguments.h"

#include <cstddef>
#include <iterator>
#include <string_view>

// X(name, handler, argument kinds...)
#define QUENTH_BROWSER_MESSAGES(X)                                                                           \
  /* page services */                                                                                       \
  X(getDataForUrlMsg, onDataForUrl, kArgString, kArgString)                                                 \
  X(addToLog, onAddToLog, kArgInt, kArgString)                                                              \
  X(demoMeetingReport, onDemoMeetingReport, kArgString)                                                     \
  X(saveSessionMsg, onSaveSession, kArgOptionalBool)                                                        \
  X(loadStartupPage, onLoadStartupPage)                                                                     \
  X(recoveryUrlMsg, onRecoveryUrl, kArgOptionalString)                                                      \
  X(switchToOrvaneView, onSwitchToLegacyView, kArgString, kArgBool)                                         \
  /* the meeting page's extension sends this name */                                                        \
  X(switchToVintrelView, onSwitchToLegacyView, kArgString, kArgBool)                                        \
  X(closeRecordingApp, onCloseRecordingApp, kArgOptionalBool)                                               \
  X(clearCookies, onClearCookies)                                                                           \
  X(clearCookieForDomain, onClearCookieForDomain, kArgString)                                               \
  X(validateRefreshToken, onValidateRefreshToken)                                                           \
  X(saveRefreshToken, onSaveRefreshToken)                                                                   \
  X(startProcessMonitoring, onStartProcessMonitoring)                                                       \
  X(stopProcessMonitoring, onStopProcessMonitoring)                                                         \
  /* update */                                                                                              \
  X(checkForUpdatesMsg, onCheckForUpdates, kArgString, kArgBool, kArgBool)                                  \
  X(updateclickedresponse, onUpdateClickedResponse)                                                         \
  X(cancelUpdatesMsg, onCancelUpdates)                                                                      \
  /* screen share */                                                                                        \
  X(setupScreenShareMenu, onSetupScreenShareMenu)                                                           \
  X(showShareDialog, onShowShareDialog, kArgList, kArgList, kArgInt, kArgBool, kArgBool)                    \
  /* toasts */                                                                                              \
  X(inittoastmanager, onInitToastManager)                                                                   \
  X(createToast, onCreateToast, kArgString, kArgString, kArgBool, kArgString, kArgString, kArgInt, kArgInt) \
  X(removeToast, onRemoveToast, kArgInt)                                                                    \
  /* the meeting window */                                                                                  \
  X(minimize, onMinimize)                                                                                   \
  X(maximize, onMaximize)                                                                                   \
  X(maximizewindowframe, onMaximizeWindowFrame)                                                             \
  X(setWindowText, onSetWindowText, kArgOptionalString)                                                     \
  X(setwindowdimension, onSetWindowDimension, kArgInt, kArgInt)                                             \
  X(setwindowframe, onSetWindowFrame, kArgInt, kArgInt)                                                     \
  X(setwindowresizing, onSetWindowResizing, kArgBool)                                                       \
  /* the palette */                                                                                         \
  X(showPalette, onShowPalette, kArgOptionalString, kArgOptionalBool)                                       \
  X(setPaletteMode, onSetPaletteMode, kArgInt)                                                              \
  X(closePaletteIfVisible, onClosePalette)                                                                  \
  X(setButtonNotification, onSetButtonNotification, kArgString, kArgOptionalInt)                            \
  X(setRaiseHandNotification, onSetRaiseHandNotification, kArgString, kArgOptionalInt)                      \
  X(openPalettePreviewWindow, onOpenPalettePreview)                                                         \
  X(closePalettePreviewWindow, onClosePalettePreview)                                                       \
  X(setMicMode, onSetMicMode, kArgString)                                                                   \
  X(enableButton, onEnableButton, kArgString, kArgBool)

enum class TBrowserMessage : unsigned char { QUENTH_BROWSER_MESSAGES(QUENTH_MESSAGE_ID) };
inline constexpr TMessageSpec kBrowserMessages[] = {QUENTH_BROWSER_MESSAGES(QUENTH_MESSAGE_ROW)};
inline constexpr size_t kBrowserMessageCount = std::size(kBrowserMessages);

constexpr const TMessageSpec& browserMessage(TBrowserMessage message) {
  return kBrowserMessages[static_cast<size_t>(message)];
}
// An empty message of the row, to be filled and sent.
inline CefRefPtr<CefProcessMessage> makeBrowserMessage(TBrowserMessage message) {
  return makeMessage(browserMessage(message));
}
