#pragma once

#include <memory>
#include <string>

#include "core/edittext/RichEdit.h"
#include "core/edittext/testing/FixedDevice.h"

// A field of the given version and flags, 12-pixel text (120 twips per character), bounds of
// the given size in twips.
inline std::unique_ptr<RichEdit> MakeField(int version, uint32_t flags, int width = 2400, int height = 2000) {
    auto edit = std::make_unique<RichEdit>(&FixedDevice::Make, nullptr, version);
    edit->SetFlags(flags);
    edit->SetEditRect({0, width, 0, height});
    return edit;
}

inline std::string Narrow(const std::u16string& s) {
    std::string out;
    for (char16_t c : s) out.push_back(c < 128 ? static_cast<char>(c) : '?');
    return out;
}

// The lines of a field joined by '|'.
inline std::string Lines(const RichEdit& edit) {
    std::string out;
    for (int l = 0; l < edit.lineCount(); ++l) {
        if (l != 0) out += '|';
        for (const CharRecord& r : edit.line(l).chars)
            out.push_back(r.code == '\n' ? '~' : r.code == '\r' ? '^' : static_cast<char>(r.code));
    }
    return out;
}
