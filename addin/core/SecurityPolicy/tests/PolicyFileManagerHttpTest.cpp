// Request gating with the policy files fetched from nginx on loopback by a small HTTP client.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

#include "core/SecurityPolicy/PolicyFileManager.h"
#include "testpeers/loopbacksocket.h"
#include "testpeers/nginxfolderserver.h"
#include "testpeers/peerstatus.h"
#include "testpeers/tempdirectory.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Fetches over HTTP/1.0 from loopback (every host name of the test is loopback), following
// redirects, and answers the manager at once.
class LoopbackHttpFetcher : public PolicyFileFetcher {
public:
    PolicyFileManager* manager = nullptr;
    int fetches = 0;

    void Fetch(const std::string& url) override {
        ++fetches;
        std::string current = url;
        for (int hop = 0; hop < 5; ++hop) {
            const size_t authority = current.find("://") + 3;
            const size_t pathStart = current.find('/', authority);
            const std::string hostPort = current.substr(authority, pathStart - authority);
            const std::string path = pathStart == std::string::npos ? "/" : current.substr(pathStart);
            const size_t colon = hostPort.rfind(':');
            const auto port = static_cast<uint16_t>(std::stoi(hostPort.substr(colon + 1)));
            quenth::testpeers::LoopbackSocket socket;
            std::string all;
            if (socket.Connect(port, 10s) &&
                socket.SendAll("GET " + path + " HTTP/1.0\r\nHost: " + hostPort + "\r\n\r\n", 10s)) {
                while (socket.Read(all, 10s) == quenth::testpeers::LoopbackSocket::ReadStatus::kData) {
                }
            }
            const size_t statusEnd = all.find("\r\n");
            const size_t end = all.find("\r\n\r\n");
            if (statusEnd == std::string::npos || end == std::string::npos) break;
            const int status = std::stoi(all.substr(all.find(' ') + 1, 3));
            const std::string headers = all.substr(statusEnd + 2, end + 2 - (statusEnd + 2));
            const std::string body = all.substr(end + 4);
            if (status >= 300 && status < 400) {
                const size_t at = headers.find("Location: ");
                if (at == std::string::npos) break;
                const std::string location = headers.substr(at + 10, headers.find("\r\n", at) - (at + 10));
                current = location.starts_with("/") ? current.substr(0, authority) + hostPort + location : location;
                continue;
            }
            manager->ReceiveUrlPolicyFile(url, current, status >= 200 && status < 300, body.c_str(), headers.c_str());
            return;
        }
        manager->ReceiveUrlPolicyFile(url, current, false, "", nullptr);
    }
};

std::string Policy(const std::string& rules) {
    return "<?xml version=\"1.0\"?>\n<cross-domain-policy>" + rules + "</cross-domain-policy>\n";
}

TEST(PolicyFileManagerHttpTest, RequestsDecidedByFilesFromARealServer) {
    struct Case {
        const char* name;
        std::optional<std::string> master;  // none: the server has no master file
        std::string serverLines;
        const char* explicitPath;  // loaded by script first, or null
        const char* targetPath;
        bool allowed;
    };
    const std::string policyType = "types { } default_type text/x-cross-domain-policy;";
    const Case cases[] = {
        {"master lists the requester", Policy("<allow-access-from domain=\"*.site.org\"/>"),
         "location = /crossdomain.xml { " + policyType + " }\n", nullptr, "/data/feed.xml", true},
        {"master lists someone else", Policy("<allow-access-from domain=\"other.org\"/>"),
         "location = /crossdomain.xml { " + policyType + " }\n", nullptr, "/data/feed.xml", false},
        {"missing master", std::nullopt, "", nullptr, "/data/feed.xml", false},
        {"master redirected to another host", Policy("<allow-access-from domain=\"*\"/>"),
         "location = /crossdomain.xml { return 302 http://localhost:$server_port/moved.xml; }\n", nullptr,
         "/data/feed.xml", false},
        {"master redirected within the server", Policy("<allow-access-from domain=\"*\"/>"),
         "absolute_redirect off;\nlocation = /crossdomain.xml { return 302 /data/crossdomain.xml; }\n"
         "location = /data/crossdomain.xml { " +
             policyType + " }\n",
         nullptr, "/data/feed.xml", true},
        {"sub-folder file under the master-only default", Policy(""),
         "location / { types { } default_type text/plain; }\n", "/data/crossdomain.xml", "/data/feed.xml", false},
        {"sub-folder file with the master's header saying all", Policy(""),
         "location / { types { } default_type text/plain; }\n"
         "location = /crossdomain.xml { types { } default_type text/plain;"
         " add_header X-Permitted-Cross-Domain-Policies all; }\n",
         "/data/crossdomain.xml", "/data/feed.xml", true},
        {"none-this-response", Policy("<allow-access-from domain=\"*\"/>"),
         "location = /crossdomain.xml { " + policyType +
             " add_header X-Permitted-Cross-Domain-Policies none-this-response; }\n",
         nullptr, "/data/feed.xml", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        quenth::testpeers::TempDirectory www("policy-gate-www");
        fs::create_directories(www.Path() / "data");
        if (c.master.has_value()) {
            std::ofstream(www.Path() / "crossdomain.xml") << *c.master;
            std::ofstream(www.Path() / "moved.xml") << *c.master;
            std::ofstream(www.Path() / "data" / "crossdomain.xml") << *c.master;
        }
        if (c.explicitPath != nullptr)
            std::ofstream(www.Path() / "data" / "crossdomain.xml") << Policy("<allow-access-from domain=\"*\"/>");
        quenth::testpeers::NginxFolderServer server("nginx-policy-gate", www.Path(), c.serverLines);
        QUENTH_START_PEER(server.Start());

        LoopbackHttpFetcher fetcher;
        int32_t now = 0;
        PolicyFileManager manager(fetcher, [&now] { return now; });
        fetcher.manager = &manager;
        if (c.explicitPath != nullptr) manager.LoadPolicyFile(server.url(c.explicitPath));
        manager.Service();
        std::optional<bool> answer;
        auto request = std::make_unique<SecurityCheckRequest>();
        request->requestorUrl = "http://app.site.org/movie.dwz";
        request->targetUrl = server.url(c.targetPath);
        request->completion = [&answer](bool allowed) { answer = allowed; };
        manager.CheckRequest(std::move(request));
        for (int frame = 0; frame < 3 && !answer.has_value(); ++frame) manager.Service();
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(*answer, c.allowed);
        EXPECT_LE(fetcher.fetches, 2);
    }
}

}  // namespace
