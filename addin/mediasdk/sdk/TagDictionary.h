#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mediasdk {

// The tags a stream carried at one instant, as the playback path reports them to a player: named
// byte entries (the frames of an ID3 tag, the attributes of an ad marker) and a few descriptive
// attributes ("_dictionaryType" says which kind of dictionary it is).
class TagDictionary {
public:
    struct Entry {
        std::string name;
        std::vector<uint8_t> bytes;
    };

    size_t count() const { return m_entries.size(); }
    const Entry& entry(size_t index) const { return m_entries[index]; }
    void add(std::string name, std::vector<uint8_t> bytes) { m_entries.push_back({std::move(name), std::move(bytes)}); }
    void setAttribute(std::string key, std::string value) {
        m_attributes.emplace_back(std::move(key), std::move(value));
    }

    // The text of an attribute, or of the first entry of that name; false when there is neither.
    bool lookup(std::string_view key, std::string* out) const;

    // The frames of a whole ID3v2.3 or v2.4 tag, each entry named by its frame id and holding the
    // frame's body as stored; "_dictionaryType" is "ID3". Reading stops at the padding or at a
    // frame the tag cannot hold (the frames before it are kept). False for data that is not a
    // tag of those versions.
    static bool fromID3Tag(const uint8_t* data, size_t size, TagDictionary* out);

    // The attributes of a playlist cue as the stream carries them: "key::=value" pairs joined by
    // ",", each pair also an entry (its value's bytes). Pairs without "::=" or with an empty key
    // are skipped.
    static TagDictionary fromCueText(const uint8_t* data, size_t size);

private:
    std::vector<Entry> m_entries;
    std::vector<std::pair<std::string, std::string>> m_attributes;
};

}  // namespace mediasdk
