// Requests and policy-file answers from the input, through the whole gating path.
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
// document. A missing field is empty.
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
    manager.LoadPolicyFile(fields[1]);
    for (int round = 0; round < 2; ++round) {
        auto request = std::make_unique<PolicyRequest>();
        request->requestorUrl = fields[0];
        request->targetUrl = fields[1];
        request->domainMatch = 2;
        request->hasAddress = round == 1;
        request->completion = [](bool) {};
        manager.CheckRequest(std::move(request));
        manager.Service();
        const std::vector<std::string> urls = fetcher.urls;
        fetcher.urls.clear();
        for (const std::string& url : urls)
            manager.ReceiveUrlPolicyFile(url, fields[2].empty() ? url : fields[2], true, fields[4].c_str(),
                                         fields[3].empty() ? nullptr : fields[3].c_str());
        now += 11000;
    }
    manager.ReleaseWaitingRequests(PolicyFileManager::HostOfUrl(fields[0]), true);
    return 0;
}
