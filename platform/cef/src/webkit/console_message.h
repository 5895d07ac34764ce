// The page's console and its uncaught errors, carried from the web process to the browser process
// as a user message of the layer's own (the web process API has no console signal): its name and
// its arguments [severity, text, source, line].
#pragma once

namespace cef_internal {

inline constexpr char kConsoleMessageName[] = "quenth.engine.console";

}  // namespace cef_internal
