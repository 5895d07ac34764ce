#include <cstddef>
#include <cstdint>

#include "mediasdk/net/URLComponents.h"

using namespace mediasdk;

// Any text parses to a record; a valid one has its positions inside its canonical text and
// reports a host and decodes its escapes without reading past it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const kernel::UTF8String text(size, reinterpret_cast<const char*>(data));
    URLHandle url = URLComponents::create(text);
    if (url->valid()) {
        const int64_t length = int64_t(url->text().length());
        const int64_t marks[] = {url->endOfScheme(),   url->startOfUser(), url->endOfUser(),
                                 url->endOfPassword(), url->endOfHost(),   url->endOfPort(),
                                 url->endOfPath(),     url->endOfQuery(),  url->endOfFragment()};
        for (int64_t m : marks)
            if (m < 0 || m > length) __builtin_trap();
        (void)url->host();
        // A second reading may differ (an empty authority before a path of "//..." is one case).
        (void)URLComponents::create(url->text());
    }
    (void)URLComponents::decodeEscapes(text);
    return 0;
}
