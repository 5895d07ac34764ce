#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace mediasdk {

// One value of a JSON ad metadata document, read one character at a time by a small state
// machine: strings with the escapes \" \\ and \n (any other escaped letter is dropped), numbers
// as runs of number characters read by atof, objects and arrays. There are no literals and no
// \u escapes; bytes outside ASCII are dropped.
struct JSONMetadataNode {
    enum Type : int32_t { kUnknown = -1, kString = 0, kNumber = 1, kObject = 2, kArray = 3 };
    static constexpr uint32_t kMaxElements = 131072;

    int32_t state = 0;
    int32_t type = kUnknown;
    JSONMetadataNode* parent = nullptr;
    std::string text;
    double number = 0.0;
    // A repeated key keeps the last value.
    std::unordered_map<std::string, JSONMetadataNode*> members;
    std::vector<JSONMetadataNode*> elements;

    // The member's node, or null.
    const JSONMetadataNode* member(const char* key) const;
};

// The tree of one document. Nodes are owned by the tree, not by their parents, so that a deeply
// nested document is freed without recursion.
class JSONMetadataTree {
public:
    // Reads text into the tree. Answers 0, or the negative code of the character that stopped
    // the reading (what was read before it stays in the tree). Trailing characters after the
    // root value are ignored.
    int32_t parse(const char* text, size_t length);
    const JSONMetadataNode& root() const { return *m_root; }

private:
    JSONMetadataNode* newNode(JSONMetadataNode* parent);
    int32_t step(JSONMetadataNode*& current, char c);

    std::vector<std::unique_ptr<JSONMetadataNode>> m_nodes;
    JSONMetadataNode* m_root = nullptr;
};

}  // namespace mediasdk
