#pragma once
// Which metric names are enabled. Names are dotted paths (".rend.paintbits"); the peer switches
// whole subtrees on and off with patterns that name a subtree (".rend", ".rend.*"). The deepest
// node on a component-wise prefix path decides; among siblings the newest wins.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

class MetricFilterNode {
public:
    explicit MetricFilterNode(std::string name, uint8_t enabled) : name(std::move(name)), enabled(enabled) {}
    std::string name;
    uint8_t enabled;
    std::unique_ptr<MetricFilterNode> next;
    std::unique_ptr<MetricFilterNode> firstChild;
};

class MetricFilter {
public:
    // The cache is emptied when it holds this many names (names come from scripts too).
    static constexpr size_t kMaxCachedNames = 4096;

    MetricFilter();
    bool IsEnabled(const char* name);
    bool Match(const char* name) const;
    void SetEnabled(const char* pattern, bool enabled);
    uint64_t EstimateSize() const;

    uint32_t generation() const { return m_generation; }
    uint64_t sizeEstimate() const { return m_sizeEstimate; }
    size_t cacheSize() const { return m_cache.size(); }
    const MetricFilterNode& root() const { return m_root; }
    // Nodes in the tree, the root included.
    size_t NodeCount() const;

private:
    struct CacheEntry {
        uint8_t enabled;
        uint32_t generation;
    };

    MetricFilterNode m_root;
    std::unordered_map<std::string, CacheEntry> m_cache;
    uint32_t m_generation = 0;
    uint64_t m_sizeEstimate;
};
