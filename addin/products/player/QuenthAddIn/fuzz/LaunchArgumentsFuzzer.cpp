// Any command line (words split at NUL bytes) and any link or document text: the parser answers
// within its bounds and the links' conversions never read past their text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "products/player/QuenthAddIn/LaunchArguments.h"
#include "products/player/QuenthAddIn/LaunchLinks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> words;
    size_t at = 0;
    for (size_t end; (end = text.find('\0', at)) != std::string::npos; at = end + 1)
        words.push_back(text.substr(at, end - at));
    words.push_back(text.substr(at));
    LaunchArguments parsed;
    std::string error;
    if (ParseLaunchArguments(words, &parsed, &error)) {
        if (parsed.argumentDomain.size() > kMaxLaunchArguments) __builtin_trap();
        if (parsed.Headless() && !(parsed.seconds > 0 && parsed.seconds <= kMaxCaptureSeconds)) __builtin_trap();
        if (!parsed.document.empty() && !parsed.schemeLink.empty()) __builtin_trap();
    } else if (error.empty()) {
        __builtin_trap();
    }
    // Removing escapes and names never lengthens the text.
    if (RemovePercentEscapes(text).size() > text.size()) __builtin_trap();
    (void)MovieUrlOfSchemeLink(text);
    (void)LocalPathOfDocument(text);
    return 0;
}
