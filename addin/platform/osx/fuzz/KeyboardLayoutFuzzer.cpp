// A keyboard's symbols name is the X server's: any text and group gives a layout that is one of
// its tokens (without variant or group), or none.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/osx/InputSource.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const int group = static_cast<int8_t>(data[0]);
    const std::string symbols(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string layout = InputSource::LayoutOfSymbols(symbols, group);
    if (layout.size() > symbols.size()) abort();
    if (layout.find_first_of("+(:") != std::string::npos) abort();
    if (!layout.empty() && symbols.find(layout) == std::string::npos) abort();
    InputSource::ModeOf(InputSource::LanguageOfLayout(layout), "");
    return 0;
}
