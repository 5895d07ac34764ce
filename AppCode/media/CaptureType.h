// What a screen share takes, as the page and the share dialog number it.
#pragma once

namespace NsQuenth {
enum CaptureType : int { kScreen = 0, kWindows = 1, kApplications = 2, kSecureDesktop = 3, kNone = 5 };
}  // namespace NsQuenth
