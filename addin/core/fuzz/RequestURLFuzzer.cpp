// Request URLs from content: the URL parser and the request checks over arbitrary text, for every
// sandbox and check kind. A parsed port is in range and a refused scheme is never allowed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/CorePlayer/CorePlayer.h"
#include "core/Security/SecurityContext.h"
#include "core/URLRequest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    text.erase(std::strlen(text.c_str()));
    ParsedURL parsed;
    if (parsed.Parse(text.c_str()) && (parsed.port < 0 || parsed.port > 65535)) std::abort();
    static CorePlayer player;
    player.securityTrace = false;
    SecurityContext context;
    context.url = "http://movies.example/m.dwz";
    const bool script = CorePlayer::IsScriptURL(text.c_str());
    for (int32_t sandbox = SecurityContext::kRemote; sandbox <= SecurityContext::kLocalTrusted; ++sandbox) {
        context.sandboxType = sandbox;
        for (int32_t kind : {1, 2, 3, 5, 7}) {
            const int32_t result = player.CheckRequestURL(text.c_str(), &context, kind);
            if (script && kind != CorePlayer::kCheckNavigation && result == CorePlayer::kURLAllowed) std::abort();
        }
    }
    CorePlayer::LevelNumberOfTarget(text.c_str());
    return 0;
}
