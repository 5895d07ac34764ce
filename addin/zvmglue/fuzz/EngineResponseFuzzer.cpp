// What the engine-network URL stream reads of a response and a redirect, on any input: the
// response header block as the session parses it, its Content-Length and Set-Cookie values, the
// redirect target built from two addresses and its parent-segment test, the checks a redirect
// to such an address passes, and the cookie header rule of script's value.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/CorePlayer/CorePlayer.h"
#include "core/Security/SecurityContext.h"
#include "mediasdk/net/HeaderCollection.h"
#include "zvmglue/medianet/AVURLStreamGlue.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t split = input.find('\0');
    const std::string block = input.substr(0, split);
    const std::string rest = split == std::string::npos ? std::string() : input.substr(split + 1);
    mediasdk::HeaderHandle headers = mediasdk::HeaderCollection::create(mediasdk::HeaderCollection::kResponse);
    headers->parseBlock(block.data(), block.size());
    const mediasdk::kernel::ASCIIString length = headers->get(mediasdk::kernel::ASCIIString(14, "Content-Length"));
    if (length.c_str() != nullptr) (void)ParseContentLength(std::string(length.c_str(), length.length()));
    (void)ParseContentLength(block);
    const size_t middle = rest.size() / 2;
    const std::string target = RedirectTarget(rest.substr(0, middle), rest.substr(middle));
    (void)URLHasParentSegment(target);
    (void)URLHasParentSegment(rest);
    static CorePlayer player;
    static SecurityContext requestor = [] {
        SecurityContext context;
        context.url = "http://www.example.test/movie.dwz";
        return context;
    }();
    (void)EngineRedirectAllowed(&player, &requestor, rest.substr(0, middle), rest.substr(middle), true);
    std::string kept;
    (void)CookieHeaderValue(rest, &kept);
    return 0;
}
