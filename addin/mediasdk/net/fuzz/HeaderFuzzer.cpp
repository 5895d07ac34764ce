#include <cstddef>
#include <cstdint>

#include "mediasdk/net/HeaderCollection.h"

using namespace mediasdk;

// A raw header block, then the same bytes as a cookie value and as a header name.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    HeaderHandle h = HeaderCollection::create(HeaderCollection::kResponse);
    h->parseBlock(text, size);
    (void)h->serialize();
    const kernel::ASCIIString bytes(size, text);
    h->set(kernel::ASCIIString::fromCString("Set-Cookie"), bytes);
    h->set(bytes, bytes);
    (void)h->get(bytes);
    (void)h->clone();
    return 0;
}
