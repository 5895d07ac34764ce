#pragma once

#include <cstdint>
#include <string_view>

#include "mediasdk/kernel/Array.h"
#include "mediasdk/kernel/UTF8String.h"
#include "mediasdk/sdk/KSDKHashTable.h"
#include "mediasdk/sdk/XmlDomDocument.h"

// The few element walks every reader of ad documents shares, with the string map they fill and
// the clock times they read.
namespace mediasdk::adxml {

// Element handles of one parse; the document owns the nodes.
using ElementList = kernel::Array<XmlDomNode*>;
// The counted string table of the ad model.
using StringMap = KSDKHashTable<kernel::UTF8String>;

void collectChildren(XmlDomNode* element, ElementList* list);
// Appends the children whose name matches exactly; the list is not cleared first.
void childElementsNamed(XmlDomNode* element, const char* name, ElementList* list);
// The first child element of that name, or null.
XmlDomNode* firstChildNamed(XmlDomNode* element, const char* name);
// Empty for a null element or a missing attribute.
kernel::UTF8String attributeValue(XmlDomNode* element, const char* name);
// The element's text, empty when it has none.
kernel::UTF8String elementText(XmlDomNode* element);
kernel::UTF8String elementName(XmlDomNode* element);
// The content of the first meta whose non-empty name equals key; later ones are never looked at.
kernel::UTF8String metaContent(const ElementList& metas, const char* key);
int32_t elementsWithAttribute(const ElementList& list, const char* attribute, const char* value, ElementList* out);
// Pieces without the key-value separator are joined to the piece before them.
int32_t parseKeyValueList(const kernel::UTF8String& text, const char* pairSeparator, const char* keyValueSeparator,
                          StringMap* map);
bool putString(StringMap* map, const kernel::UTF8String& key, const kernel::UTF8String& value);
// Hours, minutes and seconds; a text without ":" is whole seconds. Fractions are dropped.
double clockTimeToSeconds(const kernel::UTF8String& text);
// The C library's whole-number reading: leading white space, a sign, digits; 0 without one.
int32_t leadingInt(const kernel::UTF8String& text);

inline std::string_view view(const kernel::UTF8String& s) { return {s.c_str(), size_t(s.length())}; }
inline kernel::UTF8String text(std::string_view s) { return kernel::UTF8String(uint64_t(s.size()), s.data()); }
inline bool equals(const kernel::UTF8String& s, const char* literal) { return view(s) == std::string_view(literal); }

}  // namespace mediasdk::adxml
