// A page that closes itself (window.close(), or a user's close after its beforeunload) may have
// sent messages just before. The browser process asks the web process this message of the
// layer's own and closes on the answer: the web process answers in order, after every message the
// page sent before, so the client hears them all before its browser closes.
#pragma once

namespace cef_internal {

inline constexpr char kCloseFlushMessageName[] = "quenth.engine.close-flush";

}  // namespace cef_internal
