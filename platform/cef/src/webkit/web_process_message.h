// The layer's user message by which a web process tells the view its process id when a page is
// made in it (parameters: one int32), so that the browser process knows the page's own streams.
#pragma once

namespace cef_internal {

inline constexpr char kWebProcessMessageName[] = "quenth.engine.process";

}  // namespace cef_internal
