#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mediasdk {

// The names (with their "#") of the ad tags and of the tags the player subscribed to, as the
// playlist parsers read them.
struct SubscribedTagConfig {
    const char* const* adTags = nullptr;
    uint32_t adTagCount = 0;
    const char* const* subscribedTags = nullptr;
    uint32_t subscribedTagCount = 0;
};

// A tag configuration that owns its names: the streaming source keeps the player's, and every
// manifest keeps a copy of its own, since it reads them again on each playlist refresh.
class SubscribedTagList {
public:
    SubscribedTagList() = default;
    SubscribedTagList(std::vector<std::string> adTags, std::vector<std::string> subscribedTags)
        : m_ads(std::move(adTags)), m_subscribed(std::move(subscribedTags)) {
        point();
    }
    explicit SubscribedTagList(const SubscribedTagConfig* config) {
        if (config == nullptr) return;
        for (uint32_t i = 0; i < config->adTagCount; ++i) m_ads.emplace_back(config->adTags[i]);
        for (uint32_t i = 0; i < config->subscribedTagCount; ++i) m_subscribed.emplace_back(config->subscribedTags[i]);
        point();
    }
    SubscribedTagList(const SubscribedTagList& other) : m_ads(other.m_ads), m_subscribed(other.m_subscribed) {
        point();
    }
    SubscribedTagList& operator=(const SubscribedTagList& other) {
        if (this != &other) {
            m_ads = other.m_ads;
            m_subscribed = other.m_subscribed;
            point();
        }
        return *this;
    }

    const SubscribedTagConfig* config() const { return &m_config; }
    const std::vector<std::string>& adTags() const { return m_ads; }
    const std::vector<std::string>& subscribedTags() const { return m_subscribed; }

private:
    void point() {
        m_adPointers.clear();
        m_subscribedPointers.clear();
        for (const std::string& s : m_ads) m_adPointers.push_back(s.c_str());
        for (const std::string& s : m_subscribed) m_subscribedPointers.push_back(s.c_str());
        m_config.adTags = m_adPointers.data();
        m_config.adTagCount = uint32_t(m_adPointers.size());
        m_config.subscribedTags = m_subscribedPointers.data();
        m_config.subscribedTagCount = uint32_t(m_subscribedPointers.size());
    }

    std::vector<std::string> m_ads;
    std::vector<std::string> m_subscribed;
    std::vector<const char*> m_adPointers;
    std::vector<const char*> m_subscribedPointers;
    SubscribedTagConfig m_config;
};

}  // namespace mediasdk
