// Requests and policy-file answers from the input, through the whole gating path.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/SecurityPolicy/PolicyFileManager.h"

namespace {

class Recorder : public PolicyFileFetcher {
public:
    void Fetch(const std::string& url) override { urls.push_back(url); }
    std::vector<std::string> urls;
};

}  // namespace

// Fields separated by NUL bytes: requester URL, target URL, final URL of the load, response headers,
// document. A missing field is empty. A socket target ("xmlsocket://host:port") reads the document
// as the answer of every socket policy connection, through a local socket pair: nothing reaches
// the network.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> fields(5);
    size_t field = 0;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            if (++field == fields.size()) break;
            continue;
        }
        fields[field].push_back(static_cast<char>(data[i]));
    }
    Recorder fetcher;
    int32_t now = 0;
    PolicyFileManager manager(fetcher, [&now] { return now; });
    std::vector<int> peers;
    manager.socketLoader().SetConnector([&](const std::string&, int32_t, bool) {
        int pair[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair) != 0) return -1;
        const ssize_t written = write(pair[1], fields[4].data(), fields[4].size());
        (void)written;
        peers.push_back(pair[1]);
        return pair[0];
    });
    manager.LoadPolicyFile(fields[1]);
    for (int round = 0; round < 2; ++round) {
        auto request = std::make_unique<SecurityCheckRequest>();
        request->requestorUrl = fields[0];
        request->targetUrl = fields[1];
        request->domainMatch = 2;
        request->hasAddress = round == 1;
        request->completion = [](bool) {};
        manager.CheckRequest(std::move(request));
        manager.Service();
        // The socket peers answer and hang up: their loads end over the next steps.
        for (int step = 0; step < 3; ++step) {
            manager.Service();
            for (int peer : peers) close(peer);
            peers.clear();
        }
        const std::vector<std::string> urls = fetcher.urls;
        fetcher.urls.clear();
        for (const std::string& url : urls)
            manager.ReceiveUrlPolicyFile(url, fields[2].empty() ? url : fields[2], true, fields[4].c_str(),
                                         fields[3].empty() ? nullptr : fields[3].c_str());
        now += 11000;
    }
    manager.ReleaseWaitingRequests(PolicyFileManager::HostOfUrl(fields[0]), true);
    for (int peer : peers) close(peer);
    return 0;
}
