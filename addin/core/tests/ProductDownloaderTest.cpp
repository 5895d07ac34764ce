// The product launcher's portable side: product names, the launch command line, the download
// request's arguments and the download locations with and without the administrator's base.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/CoreFileSystem.h"
#include "core/PlayerHost/CoreGlobals.h"
#include "core/PlayerHost/ProductDownloader.h"

namespace {

struct SettingsGlobals : CoreGlobals {
    void StartPlatform() override {}
    void StopPlatform() override {}
    std::unique_ptr<CoreFileSystem> NewFileSystem() override { return nullptr; }
};

TEST(ProductDownloader, ProductNames) {
    const struct {
        std::string name;
        bool valid;
    } cases[] = {
        {std::string(31, 'a'), true},
        {std::string(32, 'a'), false},
        {"Reader9", true},
        {"", false},
        {"two-part", false},
        {"dot.ted", false},
        {"caf\xc3\xa9", false},
        {"with space", false},
    };
    for (const auto& c : cases) EXPECT_EQ(ProductDownloader::IsProductName(c.name), c.valid) << c.name;
    EXPECT_TRUE(ProductDownloader::IsRefusedLaunch("QuenthReader"));
    EXPECT_FALSE(ProductDownloader::IsRefusedLaunch("QuenthReader2"));
}

TEST(ProductDownloader, TheLaunchLineTellsRemoteContentsDomainAndLocalContentsSandboxOnly) {
    ProductLaunchFacts remote{"remote", "www.example.org", "  HTTPS://www.example.org/m.dwz", true};
    EXPECT_EQ(ProductDownloader::BuildLaunchArguments(remote, "-open a"),
              "-playerVersion=2020,10,3,64 -sandboxType=remote -securityDomain=www.example.org -https=true "
              "-fromUserEvent=true -- -open a");
    remote.movieUrl = "http://www.example.org/m.dwz";
    remote.userAction = false;
    EXPECT_EQ(ProductDownloader::BuildLaunchArguments(remote, ""),
              "-playerVersion=2020,10,3,64 -sandboxType=remote -securityDomain=www.example.org -https=false "
              "-fromUserEvent=false -- ");
    const ProductLaunchFacts local{"localWithFile", "", "file:///m.dwz", false};
    EXPECT_EQ(ProductDownloader::BuildLaunchArguments(local, "x"),
              "-playerVersion=2020,10,3,64 -sandboxType=localWithFile -fromUserEvent=false -- x");
}

TEST(ProductDownloader, VendorDownloadUrls) {
    std::string host, rest;
    bool https = false;
    ASSERT_TRUE(ProductDownloader::IsVendorDownloadUrl("https://files-2.velnorzorvel.com/get/x", &host, &rest, &https));
    EXPECT_EQ(host, "files-2.velnorzorvel.com");
    EXPECT_EQ(rest, "/get/x");
    EXPECT_TRUE(https);
    for (const char* refused :
         {"ftp://a.velnorzorvel.com/", "http://velnorzorvel.com/", "http://a.velnorzorvel.com.evil.org/",
          "http://a.b.velnorzorvel.com/", "http://A.velnorzorvel.com/", "http://a.velnorzorvel.comx/",
          "http://a.velnorzorvel.com", "http://a.evil.org/velnorzorvel.com/",
          "http://aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.velnorzorvel.com/"})
        EXPECT_FALSE(ProductDownloader::IsVendorDownloadUrl(refused, nullptr, nullptr, nullptr)) << refused;
}

TEST(ProductDownloader, TheRequestsArgumentsAndTheDownloadLocations) {
    SettingsGlobals globals;
    globals.mutableSettings().productDisabled = "Blocked,other";
    ProductDownloader refused;
    EXPECT_FALSE(refused.Init(&globals, "Blocked", nullptr, nullptr));
    const std::string doubled = "a//b";
    EXPECT_FALSE(refused.Init(&globals, "Tool", nullptr, &doubled));
    const std::string dotted = "a/../b";
    EXPECT_FALSE(refused.Init(&globals, "Tool", nullptr, &dotted));
    EXPECT_FALSE(refused.Init(&globals, "Tool-1", nullptr, nullptr));

    ProductDownloader byPath;
    const std::string path = "a/b/c";
    const std::string parameter = "p=1";
    ASSERT_TRUE(byPath.Init(&globals, "MyTool", &parameter, &path));
    EXPECT_EQ(byPath.productName(), "mytool");
    EXPECT_EQ(byPath.parameter(), "p=1");
    EXPECT_FALSE(byPath.useCgi());
    EXPECT_EQ(byPath.BuildDownloadUrl(&globals, ProductDownloader::kApplication, "q"),
              "http://download.velnorzorvel.com/get/a/b/c.z");
    EXPECT_EQ(byPath.BuildDownloadUrl(&globals, ProductDownloader::kDigest, "q"),
              "http://download.velnorzorvel.com/get/a/b/c.xml");
    EXPECT_EQ(byPath.BuildDownloadUrl(&globals, ProductDownloader::kDescription, "q"),
              "https://download.velnorzorvel.com/get/a/b/description.xml");

    ProductDownloader byCgi;
    ASSERT_TRUE(byCgi.Init(&globals, "MyTool", nullptr, nullptr));
    EXPECT_TRUE(byCgi.useCgi());
    EXPECT_EQ(byCgi.BuildDownloadUrl(&globals, ProductDownloader::kApplication, "os=linux"),
              "https://www.velnorzorvel.com/bin/zorveldownload.cgi?product=mytool&signed=true&os=linux&what=appl");
    EXPECT_EQ(byCgi.BuildDownloadUrl(&globals, ProductDownloader::kDescription, "os=linux"),
              "https://www.velnorzorvel.com/bin/zorveldownload.cgi?product=mytool&signed=true&os=linux");

    // The administrator's base: the product's entry, else "default"; one off the maker's hosts is
    // passed over.
    globals.mutableSettings().productDownloadBaseUrl =
        "[other]https://evil.example.org/x?[default]https://mirror.velnorzorvel.com/dl?site=2";
    EXPECT_EQ(byCgi.BuildDownloadUrl(&globals, ProductDownloader::kDigest, "q"),
              "https://mirror.velnorzorvel.com/dl?site=2&product=mytool&signed=true&q&what=digest");
    globals.mutableSettings().productDownloadBaseUrl = "[mytool]https://evil.example.org/get/";
    EXPECT_EQ(byPath.BuildDownloadUrl(&globals, ProductDownloader::kApplication, "q"),
              "http://download.velnorzorvel.com/get/a/b/c.z");
}

}  // namespace
