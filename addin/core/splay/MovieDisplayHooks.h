#pragma once

// Fills the display tree's hooks that ask a movie what only the movie knows (its version and
// frame, a morph's bounds at a ratio, a button's sounds): SObject::s_hooks and
// DisplayList::s_hooks. The movie calls it when the first one is made, before any display node
// can have a movie; tests that place characters of no movie call it themselves. Safe to call
// again, from any thread.
void InstallMovieDisplayHooks();
