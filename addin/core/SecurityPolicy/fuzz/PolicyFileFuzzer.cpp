// Parses arbitrary bytes as a policy document of each kind of file, then asks it questions.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/SecurityPolicy/PolicyFile.h"
#include "platform/PlayerTrace.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = (SetPlayerTraceObserver([](const char*) {}), true);
    (void)quiet;
    if (size == 0) return 0;
    static const char* const kUrls[] = {
        "http://a.com/crossdomain.xml", "https://a.com/sub/p.xml", "ftp://a.com/crossdomain.xml",
        "xmlsocket://a.com:843",        "xmlsocket://a.com:5000",  "tlssocket://a.com:843",
    };
    const uint8_t mode = data[0];
    // The text ends at its first NUL, as a received document does.
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    PolicyServerMeta server;
    PolicyFile file(kUrls[mode % 6], &server);
    file.SetMaster((mode & 8) != 0);
    file.SetConnectedAddress((mode & 16) != 0 ? "10.1.2.3" : "127.0.0.1");
    (void)PolicyFile::IsPolicyDocument(text.c_str());
    (void)PolicyFile::PolicyScope(text);
    (void)file.Covers(text);
    (void)file.ReceiveResponseHeaders(text.c_str());
    if (file.Parse(text.c_str())) {
        const std::vector<std::string> headers{"X-A", "x-b-c"};
        const int32_t port = file.isSocket() ? 1024 + (mode >> 5) : 0;
        (void)file.Allows(PolicyFile::kAccessRule, "www.a.com", (mode & 32) != 0, nullptr, port);
        (void)file.Allows(PolicyFile::kAccessRule, "*", true, nullptr, port);
        if (!file.isSocket()) (void)file.Allows(PolicyFile::kHeaderRule, "b.org", false, &headers, 0);
        file.ApplyUrlMetaPolicy();
    }
    return 0;
}
