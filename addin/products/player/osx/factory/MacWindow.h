#pragma once
// Stand-in: the least of the platform window object of a player on this platform, until the
// view and window layer builds it: it is made with the player's window-owner value and the two
// arguments its factory was given, and keeps them. The arguments are the player core's records
// (not collected objects), so they are kept as plain pointers.

#include "core/PlatformFactory.h"

class MacWindow : public PlatformWindow {
public:
    MacWindow(void* owner, void* first, void* second) : m_owner(owner), m_first(first), m_second(second) {}
    ~MacWindow() override = default;

    void* owner() const { return m_owner; }
    void* first() const { return m_first; }
    void* second() const { return m_second; }

private:
    void* m_owner;
    void* m_first;
    void* m_second;
};
