#include <cstddef>
#include <cstdint>
#include <string>

#include "core/edittext/RichEdit.h"
#include "core/edittext/TextStyleSheet.h"
#include "core/edittext/testing/FixedDevice.h"

// CSS text, then an HTML text styled by it: the input splits at its first NUL byte.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string input(reinterpret_cast<const char*>(data), size);
    size_t split = input.find('\0');
    std::string css = input.substr(0, split);
    std::string html = split == std::string::npos ? "<p class=\"a\">x</p><h1>y</h1>" : input.substr(split + 1);
    TextStyleSheet::ParseFontFamily(css);
    TextStyleSheet::ParseColor(css);
    TextStyleSheet sheet;
    if (!sheet.Parse(css, 7) && !sheet.Parse(css, 10)) return 0;
    RichEdit edit(&FixedDevice::Make, nullptr, 10);
    edit.SetFlags(RichEdit::kHtml | RichEdit::kMultiline);
    edit.SetStyleSheet(&sheet);
    edit.SetText(html.c_str(), true);
    return 0;
}
