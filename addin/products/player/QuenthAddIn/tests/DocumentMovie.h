#pragma once
// A one-frame movie whose document class is the compiled code's Main, for the program's tests.
#include <cstdint>
#include <string>
#include <vector>

#include "core/splay/DwzTags.h"
#include "dwz/DwzWriter.h"

namespace addinrun {

// The stage in pixels, the frame rate in frames a second; `attributes` are file attributes besides
// the script VM's (kDwzAttrUseNetwork for a local movie that reaches servers).
inline std::vector<uint8_t> DocumentMovie(const std::vector<uint8_t>& abc, int32_t version, int32_t width,
                                          int32_t height, int32_t frameRate, uint32_t attributes = 0) {
    DwzWriter writer(version, SRECT{0, width * 20, 0, height * 20}, frameRate << 8);
    writer.FileAttributes(kDwzAttrScriptVM | attributes);
    writer.SetBackgroundColor(0xFFFFFF);
    writer.DoAbc(0, "main", abc);
    const std::string name = "Main";
    std::vector<uint8_t> symbols = {1, 0, 0, 0};
    symbols.insert(symbols.end(), name.begin(), name.end());
    symbols.push_back(0);
    writer.Tag(kTagSymbolClass, symbols);
    writer.ShowFrame();
    return writer.Finish(false);
}

}  // namespace addinrun
