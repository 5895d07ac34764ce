#include <cstddef>
#include <cstdint>
#include <string>

#include "core/edittext/RichEdit.h"
#include "core/edittext/testing/FixedDevice.h"

// The first byte picks the content version and the field's flags; the rest is the HTML text,
// set, written back and read again.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    int version = 5 + data[0] % 8;
    uint32_t flags = RichEdit::kHtml | ((data[0] & 0x80) != 0 ? RichEdit::kMultiline : 0) |
                     ((data[0] & 0x40) != 0 ? RichEdit::kWordWrap : 0);
    std::string html(reinterpret_cast<const char*>(data + 1), size - 1);
    RichEdit edit(&FixedDevice::Make, nullptr, version);
    edit.SetFlags(flags);
    edit.SetEditRect({0, 2000, 0, 2000});
    edit.SetText(html.c_str(), true);
    std::string written = edit.GetHtmlText();
    edit.SetText(written.c_str(), true);
    edit.GetMaxScroll();
    return 0;
}
