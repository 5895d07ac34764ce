#pragma once
// The requests sendToURL makes: each goes to its server and its answer is thrown away. The host
// steps them at its idle step, on the script thread, and drops each once it has ended.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class HttpFetch;
struct LoaderRequestParts;

class SendOnlyRequests {
public:
    SendOnlyRequests();
    ~SendOnlyRequests();
    SendOnlyRequests(const SendOnlyRequests&) = delete;
    SendOnlyRequests& operator=(const SendOnlyRequests&) = delete;

    // False when the request could not be made at all. A POST sends the parts' body, a GET
    // appends their data to the query; both send the header lines.
    bool Send(const std::string& url, const LoaderRequestParts& parts);
    // Runs each transfer as far as it goes; with waitMs > 0 each first waits that long at most for
    // network activity.
    void Step(int32_t waitMs = 0);
    size_t pending() const { return m_fetches.size(); }

private:
    std::vector<std::unique_ptr<HttpFetch>> m_fetches;
};
