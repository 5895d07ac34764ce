#include "core/testing/ResourceForkBuilder.h"

#include <map>

namespace {

constexpr uint32_t kDataArea = 256;
constexpr uint32_t kTypeListOffset = 28;

void Put(std::string& out, size_t at, uint32_t value, int bytes) {
    if (out.size() < at + static_cast<size_t>(bytes)) out.resize(at + static_cast<size_t>(bytes), '\0');
    for (int i = 0; i < bytes; ++i)
        out[at + static_cast<size_t>(i)] = static_cast<char>(value >> (8 * (bytes - 1 - i)));
}

}  // namespace

void ResourceForkBuilder::Add(const char (&type)[5], int16_t id, const std::string& data) {
    m_resources.push_back({std::string(type, 4), id, data});
}

std::string ResourceForkBuilder::Build() const {
    std::string out(kDataArea, '\0');
    std::vector<uint32_t> offsets;
    for (const Resource& r : m_resources) {
        offsets.push_back(static_cast<uint32_t>(out.size()) - kDataArea);
        const size_t at = out.size();
        Put(out, at, static_cast<uint32_t>(r.data.size()), 4);
        out += r.data;
    }
    std::map<std::string, std::vector<size_t>> byType;
    std::vector<std::string> order;
    for (size_t i = 0; i < m_resources.size(); ++i) {
        if (byType.find(m_resources[i].type) == byType.end()) order.push_back(m_resources[i].type);
        byType[m_resources[i].type].push_back(i);
    }
    const auto map = static_cast<uint32_t>(out.size());
    Put(out, 0, kDataArea, 4);
    Put(out, 4, map, 4);
    Put(out, map + 24, kTypeListOffset, 2);
    Put(out, map + 28, static_cast<uint32_t>(order.size() - 1), 2);
    // Reference lists follow the type entries; their offsets count from the type list.
    uint32_t references = 2 + 8 * static_cast<uint32_t>(order.size());
    for (size_t k = 0; k < order.size(); ++k) {
        const size_t entry = map + 30 + 8 * k;
        out.resize(std::max(out.size(), entry + 8), '\0');
        out.replace(entry, 4, order[k]);
        const std::vector<size_t>& list = byType[order[k]];
        Put(out, entry + 4, static_cast<uint32_t>(list.size() - 1), 2);
        Put(out, entry + 6, references, 2);
        for (size_t j = 0; j < list.size(); ++j) {
            const size_t reference = map + kTypeListOffset + references + 12 * j;
            Put(out, reference, static_cast<uint16_t>(m_resources[list[j]].id), 2);
            Put(out, reference + 5, offsets[list[j]], 3);
            Put(out, reference + 8, 0, 4);
        }
        references += 12 * static_cast<uint32_t>(list.size());
    }
    return out;
}

std::string VersionResource(const std::string& shortText) {
    std::string data(6, '\0');
    data += static_cast<char>(shortText.size());
    return data + shortText + std::string("\x05long!", 6);
}
