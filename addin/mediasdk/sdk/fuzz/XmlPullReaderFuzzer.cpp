#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "mediasdk/sdk/XmlPullReader.h"

using namespace mediasdk;
using namespace mediasdk::xml;

// The first byte picks the flags; the rest is the document. Every token is checked against the
// reader's promises, and a run ends at -1.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    XmlPullReader reader;
    reader.setInput(text.c_str(), (data[0] & 1) != 0, (data[0] & 2) != 0);
    reader.setCollapseWhitespace((data[0] & 4) != 0);
    XmlToken token;
    for (size_t steps = 0;; ++steps) {
        const int32_t result = reader.next(&token);
        if (result == XmlPullReader::kEnd) break;
        if (result < XmlPullReader::kBadAttributeValue || result > 0) std::abort();
        if (result == 0 && (token.value() == nullptr || std::strlen(token.value()) > text.size())) std::abort();
        // Every token or error moves on: no run is longer than the text.
        if (steps > text.size() + 1) std::abort();
        if (result == 0 && token.kind() == XmlToken::kTag) (void)token.findAttribute("id");
    }
    return 0;
}
