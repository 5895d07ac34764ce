#pragma once
// What a platform window asks of the script host, which stands above it: one structure,
// PlatformWindow::s_hooks, for the process, filled once by the script host's InstallWindowHooks
// (zvmglue, WindowGlue), which InstallScriptHostHooks makes (tests put their own in). A null
// field: no script host is linked.

struct PlatformWindowHooks {
    // The window entered (true) or left palette mode: raises the palette events on the window's
    // script object.
    void (*paletteModeChanged)(void* scriptWindow, bool paletted) = nullptr;
};
