#pragma once

// Measures the pixel width of UTF-8 text for PathEllipsis.
class TextWidthMeasurer {
public:
    virtual ~TextWidthMeasurer() = default;
    virtual int Width(const char* utf8) = 0;
};

enum PathEllipsisMode : int {
    kEllipsisKeepStartAndLast = 0,  // a path: its start, "...", its last component
    kEllipsisKeepEnd = 1,           // a host name: "..." and its end, cut at a separator
};

// The text fitted within maxWidth - 5 pixels by putting "..." in place of the characters cut
// out; a new block (systemAlloc), null for a null text.
char* PathEllipsis(TextWidthMeasurer& measurer, const char* text, char separator, int maxWidth, int mode);
