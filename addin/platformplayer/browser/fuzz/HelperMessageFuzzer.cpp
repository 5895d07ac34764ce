// Any bytes on a helper channel, and any bundle information text: the reader keeps to its
// messages' bounds and a re-encoded message reads back the same.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platformplayer/browser/BrowserHelperChannel.h"
#include "platformplayer/browser/MacBrowserProvider.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    HelperMessageReader reader;
    // In two pieces, as a socket may deliver them.
    reader.Append(data, size / 2);
    HelperMessage message;
    while (reader.Next(&message)) {
    }
    reader.Append(data + size / 2, size - size / 2);
    while (reader.Next(&message)) {
        const std::vector<uint8_t> again = EncodeHelperMessage(message);
        if (again.empty()) __builtin_trap();
        HelperMessage back;
        std::string error;
        if (!DecodeHelperBody(again.data() + 4, again.size() - 4, &back, &error) || back.selector != message.selector)
            __builtin_trap();
    }
    BundleInfo info;
    if (ParseBundleInfo(std::string(reinterpret_cast<const char*>(data), size), &info) &&
        info.executable.find('/') != std::string::npos)
        __builtin_trap();
    return 0;
}
