#pragma once

#include <condition_variable>
#include <mutex>
#include <string>

#include "mediasdk/ads/ZandrelResponseResolver.h"

namespace mediasdk::testing {

// Waits for the one call a resolver makes to its listener.
class Outcome : public ZandrelCompletionListener {
public:
    void onAdsReady(KSDKCountedObject**) override { set("resolved"); }
    void onAdsFailed(int32_t code, KSDKCountedObject**) override { set("failed " + std::to_string(code)); }
    std::string wait() {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::seconds(60), [&] { return !m_result.empty(); });
        return m_result;
    }
    int calls() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls;
    }

private:
    void set(const std::string& r) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_result = r;
        ++m_calls;
        m_changed.notify_all();
    }
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::string m_result;
    int m_calls = 0;
};

inline std::string resolverSeq(const char* ctype, const char* ptype, const std::string& refs) {
    return std::string("<seq><meta name='ctype' content='") + ctype + "'/><meta name='ptype' content='" + ptype +
           "'/><par><meta name='priority' content='1'/>" + refs + "</par></seq>";
}

inline std::string resolverResponse(const std::string& body, const std::string& ads) {
    return "<response version='1.4'><smil><body>" + body + "</body></smil>" + ads + "</response>";
}

inline std::string wrapperAd(const char* id, const char* system, const std::string& uri) {
    return std::string("<ad id='") + id + "'><wrapper adSystem='" + system + "' adTagURI='" + uri + "'/></ad>";
}

}  // namespace mediasdk::testing
