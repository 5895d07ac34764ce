#include "mediasdk/ads/AdXml.h"

#include <climits>
#include <string>
#include <vector>

#include "mediasdk/sdk/StringTokenizer.h"
#include "mediasdk/sdk/TextConversions.h"

namespace mediasdk::adxml {

using kernel::UTF8String;

void collectChildren(XmlDomNode* element, ElementList* list) {
    if (element == nullptr) return;
    for (XmlDomNode* child = element->firstChild(); child; child = child->nextSibling())
        if (!list->append(child)) return;
}

void childElementsNamed(XmlDomNode* element, const char* name, ElementList* list) {
    ElementList children;
    collectChildren(element, &children);
    for (uint32_t i = 0; i < children.count(); ++i) {
        XmlDomNode* child = children[i];
        if (child->isText()) continue;
        std::unique_ptr<UTF8String> childName = child->name();
        if (childName && equals(*childName, name) && !list->append(child)) return;
    }
}

XmlDomNode* firstChildNamed(XmlDomNode* element, const char* name) {
    if (element == nullptr) return nullptr;
    for (XmlDomNode* child = element->firstChild(); child; child = child->nextSibling()) {
        if (child->isText()) continue;
        std::unique_ptr<UTF8String> childName = child->name();
        if (childName && equals(*childName, name)) return child;
    }
    return nullptr;
}

UTF8String attributeValue(XmlDomNode* element, const char* name) {
    if (element == nullptr) return UTF8String::fromCString("");
    std::unique_ptr<UTF8String> value = element->attribute(name);
    if (!value || value->isNull()) return UTF8String::fromCString("");
    return *value;
}

UTF8String elementText(XmlDomNode* element) {
    if (element == nullptr) return UTF8String::fromCString("");
    std::unique_ptr<UTF8String> value = element->text();
    return value ? *value : UTF8String::fromCString("");
}

UTF8String elementName(XmlDomNode* element) {
    if (element == nullptr) return UTF8String::fromCString("");
    std::unique_ptr<UTF8String> value = element->name();
    return value ? *value : UTF8String::fromCString("");
}

UTF8String metaContent(const ElementList& metas, const char* key) {
    for (uint32_t i = 0; i < metas.count(); ++i) {
        const UTF8String name = attributeValue(metas[i], "name");
        if (name.length() > 0 && equals(name, key)) return attributeValue(metas[i], "content");
    }
    return UTF8String::fromCString("");
}

int32_t elementsWithAttribute(const ElementList& list, const char* attribute, const char* value, ElementList* out) {
    out->clear();
    for (uint32_t i = 0; i < list.count(); ++i) {
        const UTF8String found = attributeValue(list[i], attribute);
        if (found.length() > 0 && equals(found, value) && !out->append(list[i])) break;
    }
    return 0;
}

namespace {

std::vector<std::string_view> splitPieces(const UTF8String& text, const char* separator) {
    std::vector<std::string_view> pieces;
    const std::string_view all = view(text);
    const std::string_view sep(separator);
    if (sep.empty()) {
        pieces.push_back(all);
        return pieces;
    }
    size_t start = 0;
    for (;;) {
        const size_t at = all.find(sep, start);
        if (at == std::string_view::npos) {
            pieces.push_back(all.substr(start));
            return pieces;
        }
        pieces.push_back(all.substr(start, at - start));
        start = at + sep.size();
    }
}

}  // namespace

int32_t parseKeyValueList(const UTF8String& text, const char* pairSeparator, const char* keyValueSeparator,
                          StringMap* map) {
    if (map == nullptr || text.length() == 0) return 0;
    const std::string_view kv(keyValueSeparator);
    const std::vector<std::string_view> pieces = splitPieces(text, pairSeparator);
    size_t i = 0;
    while (i < pieces.size()) {
        std::string assembled(pieces[i]);
        ++i;
        // A piece without the separator joins its neighbour: the following one is taken into a
        // current piece that has no separator yet, and appended as a further field otherwise.
        while (i < pieces.size() &&
               (assembled.find(kv) == std::string::npos || pieces[i].find(kv) == std::string_view::npos)) {
            assembled.append(kv);
            assembled.append(pieces[i]);
            ++i;
        }
        const size_t at = assembled.find(kv);
        if (kv.empty() || at == std::string::npos) continue;
        const std::string_view whole(assembled);
        const std::string_view keyField = whole.substr(0, at);
        std::string_view valueField = whole.substr(at + kv.size());
        const size_t next = valueField.find(kv);
        if (next != std::string_view::npos) valueField = valueField.substr(0, next);
        putString(map, adxml::text(keyField).trim(), adxml::text(valueField));
    }
    return 0;
}

bool putString(StringMap* map, const UTF8String& key, const UTF8String& value) {
    if (map) (void)map->put(key, value);
    return true;
}

int32_t leadingInt(const UTF8String& s) {
    const std::string_view v = view(s);
    size_t i = 0;
    while (i < v.size() && (v[i] == ' ' || (v[i] >= '\t' && v[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < v.size() && (v[i] == '+' || v[i] == '-')) negative = v[i++] == '-';
    int64_t value = 0;
    for (; i < v.size() && v[i] >= '0' && v[i] <= '9'; ++i) {
        value = value * 10 + (v[i] - '0');
        // Saturate as strtol does instead of overflowing.
        if (value > int64_t(INT_MAX) + 1) value = int64_t(INT_MAX) + 1;
    }
    if (negative) value = -value;
    if (value > INT_MAX) value = INT_MAX;
    if (value < INT_MIN) value = INT_MIN;
    return int32_t(value);
}

namespace {

int32_t field(std::string_view piece) {
    int32_t value = 0;
    (void)kernel::parseInt(text(piece), &value);
    return value;
}

}  // namespace

double clockTimeToSeconds(const UTF8String& s) {
    if (s.length() == 0) return 0;
    const std::vector<std::string_view> fields = splitPieces(s, ":");
    if (fields.size() == 1) return field(fields[0]);
    // Two fields read as minutes and seconds: a caller that wrote no hours meant none.
    if (fields.size() == 2) return double(int64_t(field(fields[0])) * 60) + field(fields[1]);
    // Products in 64 bits: a huge hours field must not overflow a 32-bit product.
    return double(int64_t(field(fields[0])) * 3600) + double(int64_t(field(fields[1])) * 60) + field(fields[2]);
}

}  // namespace mediasdk::adxml
