// The HTML reader against libxml2's HTML parser: for markup that both accept, every character of
// the text carries the styles of the elements that hold it in libxml2's tree.
#include <gtest/gtest.h>
#include <libxml/HTMLparser.h>

#include <cstring>
#include <string>
#include <vector>

#include "FieldFixture.h"

namespace {

struct StyledChar {
    char16_t code;
    bool bold, italic, underline;
    std::string url;
    uint32_t colour;
    bool operator==(const StyledChar&) const = default;
};

std::u16string Utf16(const char* utf8) {
    std::u16string out;
    const auto* p = reinterpret_cast<const unsigned char*>(utf8);
    while (*p != 0) {
        uint32_t c = *p++;
        if (c >= 0xC0) {
            int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
            c &= 0x3F >> extra;
            for (int k = 0; k < extra && *p != 0; ++k) c = (c << 6) | (*p++ & 0x3F);
        }
        if (c >= 0x10000) {
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

void Walk(xmlNode* node, StyledChar style, std::vector<StyledChar>& out) {
    for (; node != nullptr; node = node->next) {
        if (node->type == XML_TEXT_NODE) {
            for (char16_t c : Utf16(reinterpret_cast<const char*>(node->content))) {
                style.code = c;
                out.push_back(style);
            }
            continue;
        }
        if (node->type != XML_ELEMENT_NODE) continue;
        StyledChar inner = style;
        const char* name = reinterpret_cast<const char*>(node->name);
        if (std::strcmp(name, "b") == 0) inner.bold = true;
        if (std::strcmp(name, "i") == 0) inner.italic = true;
        if (std::strcmp(name, "u") == 0) inner.underline = true;
        if (std::strcmp(name, "a") == 0) {
            if (xmlChar* href = xmlGetProp(node, reinterpret_cast<const xmlChar*>("href"))) {
                inner.url = reinterpret_cast<const char*>(href);
                xmlFree(href);
            }
        }
        if (std::strcmp(name, "font") == 0) {
            if (xmlChar* color = xmlGetProp(node, reinterpret_cast<const xmlChar*>("color"))) {
                inner.colour = 0xFF000000u | static_cast<uint32_t>(
                                                 std::strtoul(reinterpret_cast<const char*>(color) + 1, nullptr, 16));
                xmlFree(color);
            }
        }
        Walk(node->children, inner, out);
    }
}

std::vector<StyledChar> FromLibxml2(const std::string& html) {
    std::vector<StyledChar> out;
    htmlDocPtr doc = htmlReadMemory(html.data(), static_cast<int>(html.size()), nullptr, "UTF-8",
                                    HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
    if (doc == nullptr) return out;
    Walk(xmlDocGetRootElement(doc), {0, false, false, false, "", 0xFF000000u}, out);
    xmlFreeDoc(doc);
    return out;
}

std::vector<StyledChar> FromField(RichEdit& edit) {
    std::vector<StyledChar> out;
    for (int l = 0; l < edit.lineCount(); ++l)
        for (const CharRecord& r : edit.line(l).chars) {
            if (IsParagraphChar(r.code)) continue;
            const CharFormat* f = edit.GetCharFormat(r.format);
            out.push_back({static_cast<char16_t>(r.code), (f->styleFlags & CharFormat::kBold) != 0,
                           (f->styleFlags & CharFormat::kItalic) != 0, (f->styleFlags & CharFormat::kUnderline) != 0,
                           f->url.c_str(), f->colour});
        }
    return out;
}

}  // namespace

TEST(RichEditHtmlTree, StylesMatchLibxml2sTree) {
    const char* corpus[] = {
        "<p>plain <b>bold <i>both</i></b> <u>under</u></p>",
        "<p><a href=\"http://example.com/x\">link <b>bold link</b></a> after</p>",
        "<p><font color=\"#336699\">blue <font color=\"#ff0000\">red</font> blue</font></p>",
        "<p>a &amp; b &lt; c &gt; d &quot;e&quot;</p><p>second</p>",
        "<p>caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80</p>",
        "<p><b>x<i>y<u>z</u></i></b>w</p>",
        "<p>one<br>two</p>",
        "<p><b><b>double</b> single</b> none</p>",
        "<p>&#65;&#x42;</p>",
    };
    for (const char* html : corpus) {
        std::vector<StyledChar> theirs = FromLibxml2(html);
        ASSERT_FALSE(theirs.empty()) << html;
        auto edit = MakeField(10, RichEdit::kHtml | RichEdit::kMultiline);
        edit->SetText(html, true);
        EXPECT_EQ(FromField(*edit), theirs) << html;
    }
}
