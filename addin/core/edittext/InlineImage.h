#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// One image of a text field's HTML text: its placeholder character and what its tag asked for.
struct InlineImage {
    enum Align : int { kLeft = 0, kRight = 1 };
    static constexpr int kDefaultSpace = 8;
    // A field shows and flows text around its first images only, so that a text of any length
    // keeps a layout linear in its size; later ones keep their placeholders.
    static constexpr size_t kMaxShown = 256;

    int64_t position = 0;  // of the placeholder character
    std::string source;
    bool loadable = false;  // the source names an image or movie file
    int width = 0;          // pixels, 0 when not given
    int height = 0;
    std::optional<std::string> alt;
    int align = kLeft;
    int hspace = kDefaultSpace;
    int vspace = kDefaultSpace;
    bool checkPolicyFile = false;
    std::optional<std::string> url;
    std::optional<std::string> target;
    bool firstInText = false;
    std::optional<std::string> instanceName;

    // Where the layout puts it: text beside its box is indented on its side.
    enum Placement : int { kDone = 0, kStacked = 1, kPlacing = 2 };
    int placement = kDone;
    int top = 0;           // device units of the line layout
    int marginOffset = 0;  // pixels: the paragraph's margin on the image's side

    // The content's depth among the children of the field's display object, -1 for none.
    int32_t contentDepth = -1;
    bool loadFailed = false;  // nothing could be made for it: not asked again
    bool loaded = false;      // a file's content arrived and took its size

    // True when the source contains one of the loadable file extensions.
    static bool IsLoadableSource(const std::string& source);
};
