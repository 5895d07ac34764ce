// What every palette face does the same way: reports to the page, the meeting window behind the
// meeting browser, giving it back its saved frame, and ending palette mode.
#pragma once

#include "app_base/RendererMessages.h"
#include "mac/NSWindow.h"

#include <string>

class PaletteWindowController;

// Sends process message `which` with the icon name to the renderer of the palette's meeting
// browser; dropped silently without a palette, a message or a main frame.
void sendPaletteReport(TRendererMessage which, const std::string& icon);

// The window of the view behind the meeting browser's window handle, else the meeting window
// the palette was given; none without a palette.
NSWindow* meetingWindowOfBrowser();

// Titled, closable, miniaturizable and resizable, at the frame saved when palette mode began.
void restoreMeetingWindowFrame(NSWindow* meeting, const PaletteWindowController& palette);

// Removes `child` from `parent`'s child windows when it is among them.
void removeChildWindowIfPresent(NSWindow* parent, NSWindow* child);

// Releases the palette window controller. It goes at the next turn of the main queue, so that
// the click that ended palette mode returns through live objects.
void releasePaletteWindowController();

// The window style of a window with a title bar and all its buttons.
constexpr unsigned long kMeetingWindowStyle = NSWindowStyleMaskTitled | NSWindowStyleMaskClosable |
                                              NSWindowStyleMaskMiniaturizable | NSWindowStyleMaskResizable;
constexpr long kFloatingWindowLevel = 3;
