// Policy files fetched from nginx on loopback, with its own response headers.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "core/SecurityPolicy/PolicyFile.h"
#include "testpeers/loopbacksocket.h"
#include "testpeers/nginxfolderserver.h"
#include "testpeers/peerstatus.h"
#include "testpeers/tempdirectory.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

struct Response {
    std::string headers;
    std::string body;
};

Response Fetch(uint16_t port, const std::string& path) {
    quenth::testpeers::LoopbackSocket socket;
    EXPECT_TRUE(socket.Connect(port, 10s));
    EXPECT_TRUE(socket.SendAll("GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n", 10s));
    std::string all;
    while (socket.Read(all, 10s) == quenth::testpeers::LoopbackSocket::ReadStatus::kData) {
    }
    const size_t end = all.find("\r\n\r\n");
    if (end == std::string::npos) return {};
    const size_t statusEnd = all.find("\r\n");
    return {all.substr(statusEnd + 2, end + 2 - (statusEnd + 2)), all.substr(end + 4)};
}

TEST(PolicyFileHttpTest, MasterAndSubFolderFilesFromARealServer) {
    quenth::testpeers::TempDirectory www("policy-www");
    fs::create_directories(www.Path() / "sub");
    fs::create_directories(www.Path() / "open");
    const std::string master = "<?xml version=\"1.0\"?>\n<cross-domain-policy>\n"
                               "  <site-control permitted-cross-domain-policies=\"by-content-type\"/>\n"
                               "  <allow-access-from domain=\"*.example.com\"/>\n"
                               "  <allow-http-request-headers-from domain=\"*\" headers=\"X-Token\"/>\n"
                               "</cross-domain-policy>\n";
    const std::string sub = "<cross-domain-policy><allow-access-from domain=\"other.org\"/></cross-domain-policy>";
    std::ofstream(www.Path() / "crossdomain.xml") << master;
    std::ofstream(www.Path() / "sub" / "crossdomain.xml") << sub;
    std::ofstream(www.Path() / "open" / "crossdomain.xml") << sub;
    quenth::testpeers::NginxFolderServer server(
        "nginx-policy", www.Path(),
        "location = /crossdomain.xml { types { } default_type text/x-cross-domain-policy; }\n"
        "location /sub/ { types { } default_type text/plain; }\n"
        "location /open/ { types { } default_type text/x-cross-domain-policy;"
        " add_header X-Permitted-Cross-Domain-Policies none-this-response; }\n");
    QUENTH_START_PEER(server.Start());
    const uint16_t port = server.Ports().at(0);

    PolicyServerMeta domain;
    const std::string masterUrl = server.url("/crossdomain.xml");
    PolicyFile masterFile(masterUrl.c_str(), &domain);
    masterFile.SetMaster(true);
    const Response masterResponse = Fetch(port, "/crossdomain.xml");
    ASSERT_EQ(masterResponse.body, master);
    ASSERT_TRUE(masterFile.ReceiveResponseHeaders(masterResponse.headers.c_str()));
    ASSERT_TRUE(masterFile.Parse(masterResponse.body.c_str()));
    masterFile.ApplyUrlMetaPolicy();
    EXPECT_EQ(domain.urlMetaPolicy, kMetaPolicyByContentType);
    EXPECT_EQ(domain.urlMetaSource, kMetaSourceSiteControl);
    ASSERT_EQ(masterFile.state(), PolicyFile::kReady);
    EXPECT_TRUE(masterFile.Allows(PolicyFile::kAccessRule, "www.example.com", true, nullptr, 0));
    EXPECT_FALSE(masterFile.Allows(PolicyFile::kAccessRule, "other.org", true, nullptr, 0));
    const std::vector<std::string> token{"x-token"};
    EXPECT_TRUE(masterFile.Allows(PolicyFile::kHeaderRule, "other.org", true, &token, 0));

    // Served as text/plain under a by-content-type server: it does not count.
    const std::string subUrl = server.url("/sub/crossdomain.xml");
    PolicyFile subFile(subUrl.c_str(), &domain);
    const Response subResponse = Fetch(port, "/sub/crossdomain.xml");
    ASSERT_TRUE(subFile.ReceiveResponseHeaders(subResponse.headers.c_str()));
    ASSERT_TRUE(subFile.Parse(subResponse.body.c_str()));
    subFile.ApplyUrlMetaPolicy();
    EXPECT_EQ(subFile.state(), PolicyFile::kIgnored);

    // The response that says it is no policy.
    const std::string openUrl = server.url("/open/crossdomain.xml");
    PolicyFile openFile(openUrl.c_str(), &domain);
    const Response openResponse = Fetch(port, "/open/crossdomain.xml");
    EXPECT_FALSE(openFile.ReceiveResponseHeaders(openResponse.headers.c_str()));
    EXPECT_EQ(domain.urlMetaPolicy, kMetaPolicyByContentType);
}

}  // namespace
