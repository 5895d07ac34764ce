// The engine's XML text: escaping of element and attribute values, ToXMLString of the values
// that are not XML, and the test for a name without a prefix (XML 1.0, Appendix B).

#include "vm/core/Namespace.h"
#include "vm/core/String.h"
#include "vm/core/StringBuffer.h"
#include "vm/core/TextWriter.h"
#include "vm/core/ZvmCore.h"
#include "vm/core/builtins/xml/XMLListObject.h"
#include "vm/core/builtins/xml/XMLObject.h"

namespace {

struct XmlUnitRange {
    char16_t first;
    char16_t last;
};
#include "vm/core/XMLNameTable.inc"

template <size_t N>
bool inRanges(const XmlUnitRange (&ranges)[N], char16_t c) {
    for (const XmlUnitRange& r : ranges) {
        if (c < r.first) return false;
        if (c <= r.last) return true;
    }
    return false;
}

bool isNameStart(char16_t c) { return c == '_' || inRanges(kXmlLetters, c); }

// No colon: the name has no prefix.
bool isNameUnit(char16_t c) {
    return c == '.' || c == '-' || c == '_' || inRanges(kXmlLetters, c) || inRanges(kXmlDigits, c) ||
           inRanges(kXmlCombiningChars, c) || inRanges(kXmlExtenders, c);
}

bool isSpace(char16_t c) { return c == 0x20 || c == 0x09 || c == 0x0A || c == 0x0D; }

// Writes s's units from start to end with the replacements the escape gives, or the unit itself.
template <class Replace>
String* escaped(ZvmCore* core, const String* s, int32_t start, int32_t end, Replace&& replace) {
    StringBuffer buffer(core->gc());
    TextWriter writer(core);
    writer.setOutput(&buffer);
    for (int32_t i = start; i < end; ++i) {
        char16_t c = s->charAt(i);
        if (const char* text = replace(c)) {
            writer.writeCString(text);
        } else if (c == 0) {
            writer.writeByte(0);
        } else {
            writer.writeChar(c);
        }
    }
    return core->newStringUTF8(buffer.c_str(), buffer.length());
}

}  // namespace

String* ZvmCore::EscapeElementValue(String* s, bool trimWhitespace) {
    if (s == nullptr) return emptyString();
    int32_t start = 0;
    int32_t end = s->length();
    if (trimWhitespace) {
        while (start < end && isSpace(s->charAt(start))) ++start;
        while (end > start && isSpace(s->charAt(end - 1))) --end;
        if (start == end) return emptyString();
    }
    return escaped(this, s, start, end, [](char16_t c) -> const char* {
        switch (c) {
        case 0: return "&#x0;";
        case '&': return "&amp;";
        case '<': return "&lt;";
        case '>': return "&gt;";
        default: return nullptr;
        }
    });
}

String* ZvmCore::EscapeAttributeValue(Atom atom) {
    String* s = string(atom);
    return escaped(this, s, 0, s->length(), [](char16_t c) -> const char* {
        switch (c) {
        case 0: return "&#x0;";
        case 0x09: return "&#x9;";
        case 0x0A: return "&#xA;";
        case 0x0D: return "&#xD;";
        case '"': return "&quot;";
        case '&': return "&amp;";
        case '<': return "&lt;";
        default: return nullptr;
        }
    });
}

String* ZvmCore::toXMLString(Atom atom) {
    if (atomIsNull(atom) && atomKind(atom) != kSpecialType) return constantString(kNullString);
    switch (atomKind(atom)) {
    case kStringType: return EscapeElementValue(static_cast<String*>(atomPtr(atom)), true);
    case kNamespaceType: return EscapeElementValue(static_cast<Namespace*>(atomPtr(atom))->uri(), true);
    // XML and XMLList objects answer their own text; other objects escape their string form.
    case kObjectType:
        if (auto* xml = static_cast<XMLObject*>(atomToXML(atom))) return xml->toXMLString();
        if (auto* list = static_cast<XMLListObject*>(atomToXMLList(atom))) return list->toXMLString();
        return EscapeElementValue(string(atom), true);
    default: return string(atom);
    }
}

bool ZvmCore::isXMLNameUnits(const char16_t* units, int32_t length) {
    if (length <= 0 || !isNameStart(units[0])) return false;
    for (int32_t i = 1; i < length; ++i) {
        if (!isNameUnit(units[i])) return false;
    }
    return true;
}

bool ZvmCore::isXMLName(Atom atom) {
    if (atomIsNull(atom) || atom == kUndefinedAtom) return false;
    String* s = atomKind(atom) == kNamespaceType ? static_cast<Namespace*>(atomPtr(atom))->uri() : string(atom);
    if (s == nullptr || s->length() == 0 || !isNameStart(s->charAt(0))) return false;
    for (int32_t i = 1; i < s->length(); ++i) {
        if (!isNameUnit(s->charAt(i))) return false;
    }
    return true;
}
