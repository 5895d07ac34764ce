#include "core/telemetry/MetricFilter.h"

#include <cstring>

namespace {

enum class Outcome { kNone, kExact, kBoundary };

// The length that takes part in comparisons: a final "*" (and the "." before it) or a final "."
// do not.
size_t EffectiveLength(const char* s, size_t length) {
    if (length > 0 && s[length - 1] == '*') {
        --length;
        if (length > 0 && s[length - 1] == '.') --length;
    } else if (length > 0 && s[length - 1] == '.') {
        --length;
    }
    return length;
}

bool IsRoot(const MetricFilterNode& node) { return node.name == "*"; }

Outcome MatchNode(const MetricFilterNode& node, const char* name, size_t n, size_t total) {
    if (IsRoot(node)) return total > 0 && name[0] == '*' ? Outcome::kExact : Outcome::kBoundary;
    size_t len = node.name.size();
    if (n < len || std::memcmp(name, node.name.data(), len) != 0) return Outcome::kNone;
    if (len == n) return Outcome::kExact;
    return name[len] == '.' ? Outcome::kBoundary : Outcome::kNone;
}

// (flag, found) of the subtree that starts with node and its later siblings.
bool Visit(const MetricFilterNode* node, const char* name, size_t n, size_t total, uint8_t& flag) {
    for (; node != nullptr; node = node->next.get()) {
        Outcome outcome = MatchNode(*node, name, n, total);
        if (outcome == Outcome::kNone) {
            flag = node->enabled;
            continue;
        }
        if (outcome == Outcome::kBoundary && node->firstChild) {
            size_t skip = IsRoot(*node) ? 0 : node->name.size() + 1;
            uint8_t childFlag = 0;
            if (Visit(node->firstChild.get(), name + skip, n - skip, total - skip, childFlag)) {
                flag = childFlag;
                return true;
            }
        }
        flag = node->enabled;
        return true;
    }
    return false;
}

// The chain for the first n bytes of pattern: every component above the last carries the
// inherited flag, the last the new one.
std::unique_ptr<MetricFilterNode> BuildChain(const char* pattern, size_t n, uint8_t inherited, uint8_t enabled) {
    for (size_t i = 0; i + 1 < n; ++i) {
        if (pattern[i] == '.' && pattern[i + 1] != '*') {
            auto node = std::make_unique<MetricFilterNode>(std::string(pattern, i), inherited);
            node->firstChild = BuildChain(pattern + i + 1, n - i - 1, inherited, enabled);
            return node;
        }
    }
    size_t len = n;
    if (len > 0 && pattern[len - 1] == '.') --len;
    return std::make_unique<MetricFilterNode>(std::string(pattern, len), enabled);
}

bool Collapse(MetricFilterNode& node) {
    if (!node.firstChild) return false;
    for (const MetricFilterNode* c = node.firstChild.get(); c != nullptr; c = c->next.get()) {
        if (c->firstChild || c->enabled != node.enabled) return false;
    }
    node.firstChild.reset();
    return true;
}

// Frees a sibling list without deep recursion through next links.
void FreeList(std::unique_ptr<MetricFilterNode>& head) {
    while (head) head = std::move(head->next);
}

bool Update(MetricFilterNode* node, const char* pattern, size_t n, size_t total, uint8_t enabled, bool& found,
            bool& prune) {
    found = false;
    prune = false;
    for (; node != nullptr; node = node->next.get()) {
        Outcome outcome = MatchNode(*node, pattern, n, total);
        if (outcome == Outcome::kNone) continue;
        if (outcome == Outcome::kExact) {
            bool hadChildren = static_cast<bool>(node->firstChild);
            bool flagChanged = node->enabled != enabled;
            prune = hadChildren || flagChanged;
            FreeList(node->firstChild);
            node->enabled = enabled;
            found = true;
            return flagChanged || hadChildren;
        }
        size_t skip = IsRoot(*node) ? 0 : node->name.size() + 1;
        const char* rest = pattern + skip;
        size_t restN = n - skip;
        bool changed = false;
        bool childFound = false;
        bool childPrune = false;
        if (node->firstChild) {
            changed = Update(node->firstChild.get(), rest, restN, total - skip, enabled, childFound, childPrune);
        }
        if (!childFound) {
            auto chain = BuildChain(rest, restN, node->enabled, enabled);
            chain->next = std::move(node->firstChild);
            node->firstChild = std::move(chain);
            changed = true;
        }
        found = true;
        prune = childPrune ? Collapse(*node) : false;
        return changed;
    }
    return false;
}

size_t CountNodes(const MetricFilterNode* node) {
    size_t count = 0;
    for (; node != nullptr; node = node->next.get()) count += 1 + CountNodes(node->firstChild.get());
    return count;
}

uint64_t SizeOf(const MetricFilterNode* node) {
    uint64_t size = 0;
    for (; node != nullptr; node = node->next.get()) size += node->name.size() + 32 + SizeOf(node->firstChild.get());
    return size;
}

std::string CacheKey(const char* name) {
    std::string key(name);
    for (char& c : key) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return key;
}

}  // namespace

MetricFilter::MetricFilter() : m_root("*", 1) { m_sizeEstimate = EstimateSize(); }

bool MetricFilter::Match(const char* name) const {
    size_t total = std::strlen(name);
    size_t n = EffectiveLength(name, total);
    uint8_t flag = m_root.enabled;
    Visit(&m_root, name, n, total, flag);
    return flag != 0;
}

bool MetricFilter::IsEnabled(const char* name) {
    std::string key = CacheKey(name);
    auto it = m_cache.find(key);
    if (it != m_cache.end() && it->second.generation == m_generation) return it->second.enabled != 0;
    bool enabled = Match(name);
    if (it != m_cache.end()) {
        it->second = {static_cast<uint8_t>(enabled ? 1 : 0), m_generation};
    } else {
        if (m_cache.size() >= kMaxCachedNames) m_cache.clear();
        m_cache.emplace(std::move(key), CacheEntry{static_cast<uint8_t>(enabled ? 1 : 0), m_generation});
    }
    return enabled;
}

void MetricFilter::SetEnabled(const char* pattern, bool enabled) {
    size_t total = std::strlen(pattern);
    size_t n = EffectiveLength(pattern, total);
    bool found = false;
    bool prune = false;
    if (Update(&m_root, pattern, n, total, enabled ? 1 : 0, found, prune)) ++m_generation;
}

uint64_t MetricFilter::EstimateSize() const { return SizeOf(&m_root); }

size_t MetricFilter::NodeCount() const { return CountNodes(&m_root); }
