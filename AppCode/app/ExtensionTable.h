// The sixteen extensions of the meeting page, in the order they are registered, with the bundle
// resource that holds each one's script text. Names are exact, case included: the page reaches
// an extension as quenthApp.<name>.
#pragma once

#include <array>
#include <string_view>

struct TExtensionRow {
  std::string_view name;
  std::string_view resource;
};

inline constexpr std::array<TExtensionRow, 16> kExtensionTable{{
    {"loginPage", "LoginExtension.js"},
    {"meetingPage", "MeetingExtension.js"},
    {"cameraMgr", "cameraMgr.js"},
    {"cameraInternal", "Camera.js"},
    {"ScreenCameraManager", "ScreenCameraManager.js"},
    {"ScreenCamera", "ScreenCamera.js"},
    {"Window", "Window.js"},
    {"ToastManager", "ToastManager.js"},
    {"ToastWindow", "ToastWindow.js"},
    {"PalettePanel", "PalettePanel.js"},
    {"AudioPlayer", "AudioPlayer.js"},
    {"MicrophoneMgr", "MicrophoneMgr.js"},
    {"Microphone", "Microphone.js"},
    {"MeetingConnection", "MeetingConnection.js"},
    {"OfflineRecorder", "OfflineRecorder.js"},
    {"gatewayMgr", "gatewayMgr.js"},
}};

// Registered only in the renderers of the demo meeting's pages.
inline constexpr TExtensionRow kDemoMeetingExtension{"demoMeeting", "DemoMeeting.js"};
