// xclip as the other program on a private X server's CLIPBOARD selection, for
// the clipboard tests.
#pragma once

#include <X11/Xlib.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace desktop::testing {

// Starts xclip on the display with its standard input and output on the
// descriptors (standard error to /dev/null); -1 when it cannot start.
pid_t spawnXclip(const std::string &displayName,
                 const std::vector<std::string> &arguments, int in, int out);

// What `xclip -o -selection clipboard -t target` prints. `serve` runs before
// each wait and answers the selection requests on `display`, whose owner may be
// this process.
std::vector<uint8_t> xclipReads(const std::string &displayName,
                                Display *display, const std::string &target,
                                const std::function<void()> &serve);

} // namespace desktop::testing
