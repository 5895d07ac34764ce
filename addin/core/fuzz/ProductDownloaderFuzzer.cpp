// The product launcher's texts from content: the input's lines are a product name, a parameter,
// a download path and an administrator base setting. The invariants: an accepted request has a
// lower-case name of letters and digits and a path of the allowed characters, every location it
// builds starts with the maker's CGI page, file host or an accepted vendor URL, and a vendor URL's
// host and rest come back as parts of the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/CoreFileSystem.h"
#include "core/PlayerHost/CoreGlobals.h"
#include "core/PlayerHost/ProductDownloader.h"

namespace {

struct FuzzGlobals : CoreGlobals {
    void StartPlatform() override {}
    void StopPlatform() override {}
    std::unique_ptr<CoreFileSystem> NewFileSystem() override { return nullptr; }
};

void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> lines(1);
    for (size_t i = 0; i < size && lines.size() <= 4; ++i) {
        if (data[i] == '\n')
            lines.emplace_back();
        else
            lines.back() += static_cast<char>(data[i]);
    }
    lines.resize(4);
    static FuzzGlobals globals;
    globals.mutableSettings().productDownloadBaseUrl = lines[3];
    globals.mutableSettings().productDisabled = "blocked";

    std::string host, rest;
    bool https = false;
    if (ProductDownloader::IsVendorDownloadUrl(lines[3], &host, &rest, &https)) {
        Check(lines[3].find(host) != std::string::npos && lines[3].size() >= rest.size());
        Check(lines[3].compare(lines[3].size() - rest.size(), rest.size(), rest) == 0 && rest[0] == '/');
    }
    const ProductLaunchFacts facts{lines[1], lines[2], lines[3], size % 2 == 0};
    (void)ProductDownloader::BuildLaunchArguments(facts, lines[0]);

    ProductDownloader downloader;
    if (!downloader.Init(&globals, lines[0], &lines[1], &lines[2])) return 0;
    Check(ProductDownloader::IsProductName(downloader.productName()));
    for (char c : downloader.productName()) Check(!(c >= 'A' && c <= 'Z'));
    for (char c : downloader.downloadPath())
        Check((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
              c == '_');
    for (int32_t kind :
         {ProductDownloader::kDescription, ProductDownloader::kApplication, ProductDownloader::kDigest}) {
        const std::string url = downloader.BuildDownloadUrl(&globals, kind, "q");
        Check(url.rfind("https://www.velnorzorvel.com/", 0) == 0 ||
              url.rfind("http://download.velnorzorvel.com/", 0) == 0 ||
              url.rfind("https://download.velnorzorvel.com/", 0) == 0 ||
              ProductDownloader::IsVendorDownloadUrl(url, nullptr, nullptr, nullptr));
    }
    return 0;
}
