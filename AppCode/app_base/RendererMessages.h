// The process messages a page's renderer takes from the browser process, one row each: the name
// as sent, the application object's member that handles it, and its arguments. The browser
// process and its interface build their messages from these rows and the renderer dispatches
// through them. Every argument is optional: the renderer has always read an absent one as empty.
#pragma once

#include "app_base/MessageArguments.h"

#include <cstddef>
#include <iterator>
#include <string_view>

// X(name, handler, argument kinds...)
#define QUENTH_RENDERER_MESSAGES(X)                                                                      \
  X(basePortValueMsgId, onBasePort, kArgOptionalInt)                                                    \
  X(currentUrlMsgId, onCurrentUrl, kArgOptionalBool)                                                    \
  X(setBrowserAudioBuffer, onBrowserAudioBuffer, kArgOptionalInt, kArgOptionalBinary, kArgOptionalBinary) \
  X(setBrowserAudioParams, onBrowserAudioParams, kArgOptionalInt, kArgOptionalInt)                      \
  X(stopBrowserAudio, onStopBrowserAudio)                                                               \
  X(stopOfflineRecording, onStopOfflineRecording)                                                       \
  X(mainHwndValueMsgId, onMainWindowHandle, kArgOptionalString)                                         \
  X(mainWindowSizeMsgId, onMainWindowSize, kArgOptionalInt, kArgOptionalInt)                            \
  X(setRender, onSetRender, kArgOptionalString)                                                         \
  X(setActiveIcon, onSetActiveIcon, kArgOptionalString)                                                 \
  X(setSpeakerVolume, onSetSpeakerVolume, kArgOptionalInt)                                              \
  X(updateclicked, onUpdateClicked)                                                                     \
  X(captureType, onCaptureType, kArgOptionalInt, kArgOptionalList, kArgOptionalList, kArgOptionalBool,  \
    kArgOptionalInt, kArgOptionalBool, kArgOptionalBool, kArgOptionalBool)                              \
  X(stopCamera, onStopScreenCamera, kArgOptionalInt)                                                    \
  X(pauseCamera, onPauseScreenCamera, kArgOptionalInt)                                                  \
  X(toastclicked, onToastClicked, kArgOptionalInt, kArgOptionalInt)

enum class TRendererMessage : unsigned char { QUENTH_RENDERER_MESSAGES(QUENTH_MESSAGE_ID) };
inline constexpr TMessageSpec kRendererMessages[] = {QUENTH_RENDERER_MESSAGES(QUENTH_MESSAGE_ROW)};
inline constexpr size_t kRendererMessageCount = std::size(kRendererMessages);

constexpr const TMessageSpec& rendererMessage(TRendererMessage message) {
  return kRendererMessages[static_cast<size_t>(message)];
}
// An empty message of the row, to be filled and sent.
inline CefRefPtr<CefProcessMessage> makeRendererMessage(TRendererMessage message) {
  return makeMessage(rendererMessage(message));
}
