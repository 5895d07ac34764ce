#include "mediasdk/adsignal/JSONMetadataNode.h"

#include <cstdlib>

namespace mediasdk {

namespace {

enum State : int32_t {
    kValue = 0,
    kInString = 10,
    kAfterBackslash = 11,
    kInNumber = 20,
    kKeyOrEnd = 30,
    kInKey = 31,
    kColon = 32,
    kAfterMember = 33,
    kElementOrEnd = 40,
    kAfterElement = 41,
};

constexpr int32_t kConsumed = 1;
constexpr int32_t kNotConsumed = 0;

bool isSpace(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }
bool isNumberChar(char c) { return c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E' || (c >= '0' && c <= '9'); }
// Characters go in as code points of a signed byte: bytes 0x80-0xFF (negative) and NUL are dropped.
void appendChar(std::string& s, char c) {
    if (static_cast<signed char>(c) > 0) s += c;
}

}  // namespace

const JSONMetadataNode* JSONMetadataNode::member(const char* key) const {
    const auto it = members.find(key);
    return it != members.end() ? it->second : nullptr;
}

JSONMetadataNode* JSONMetadataTree::newNode(JSONMetadataNode* parent) {
    m_nodes.push_back(std::make_unique<JSONMetadataNode>());
    m_nodes.back()->parent = parent;
    return m_nodes.back().get();
}

int32_t JSONMetadataTree::step(JSONMetadataNode*& n, char c) {
    switch (n->state) {
    case kValue:
        if (isSpace(c)) return kConsumed;
        if (c == '"') {
            n->type = JSONMetadataNode::kString;
            n->state = kInString;
            return kConsumed;
        }
        if (isNumberChar(c)) {
            n->type = JSONMetadataNode::kNumber;
            n->state = kInNumber;
            return kNotConsumed;
        }
        if (c == '[') {
            n->type = JSONMetadataNode::kArray;
            n->state = kElementOrEnd;
            return kConsumed;
        }
        if (c == '{') {
            n->type = JSONMetadataNode::kObject;
            n->state = kKeyOrEnd;
            return kConsumed;
        }
        return -1;
    case kInString:
        if (c == '\\') {
            n->state = kAfterBackslash;
        } else if (c == '"') {
            n = n->parent;
        } else {
            appendChar(n->text, c);
        }
        return kConsumed;
    case kAfterBackslash:
        if (c == '"' || c == '\\')
            n->text += c;
        else if (c == 'n')
            n->text += '\n';
        n->state = kInString;
        return kConsumed;
    case kInNumber:
        if (isNumberChar(c)) {
            n->text += c;
            return kConsumed;
        }
        n->number = std::atof(n->text.c_str());
        n = n->parent;
        return kNotConsumed;
    case kKeyOrEnd:
        if (isSpace(c)) return kConsumed;
        if (c == '"') {
            n->text.clear();
            n->state = kInKey;
            return kConsumed;
        }
        if (c == '}') {
            n = n->parent;
            return kConsumed;
        }
        return -2;
    case kInKey:
        if (c == '"')
            n->state = kColon;
        else
            appendChar(n->text, c);
        return kConsumed;
    case kColon: {
        if (isSpace(c)) return kConsumed;
        if (c != ':') return -3;
        JSONMetadataNode* child = newNode(n);
        n->members[n->text] = child;
        n->state = kAfterMember;
        n = child;
        return kConsumed;
    }
    case kAfterMember:
        if (isSpace(c)) return kConsumed;
        if (c == ',') {
            n->state = kKeyOrEnd;
            return kConsumed;
        }
        if (c == '}') {
            n = n->parent;
            return kConsumed;
        }
        return -4;
    case kElementOrEnd: {
        if (isSpace(c)) return kConsumed;
        if (c == ']') {
            n = n->parent;
            return kConsumed;
        }
        JSONMetadataNode* child = newNode(n);
        // Elements past the limit are read and dropped.
        if (n->elements.size() < JSONMetadataNode::kMaxElements) n->elements.push_back(child);
        n->state = kAfterElement;
        n = child;
        return kNotConsumed;
    }
    case kAfterElement:
        if (isSpace(c)) return kConsumed;
        if (c == ',') {
            n->state = kElementOrEnd;
            return kConsumed;
        }
        if (c == ']') {
            n = n->parent;
            return kConsumed;
        }
        return -5;
    default: return -6;
    }
}

int32_t JSONMetadataTree::parse(const char* text, size_t length) {
    m_nodes.clear();
    m_root = newNode(nullptr);
    JSONMetadataNode* current = m_root;
    size_t i = 0;
    while (i < length && current != nullptr) {
        const int32_t result = step(current, text[i]);
        if (result < 0) return result;
        if (result == kConsumed) ++i;
    }
    return 0;
}

}  // namespace mediasdk
