// The style-sheet readers on any bytes: every range they report lies inside the text, the
// rules' reader agrees with itself on a second pass, and the font list stays within its room.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "zvmglue/text/CssParser.h"

namespace {

class Recorder final : public CssSink {
public:
    explicit Recorder(size_t length) : m_length(length) {}
    void BeginRule() override { ++rules; }
    void Selector(size_t offset, size_t length) override {
        Check(offset, length);
        ++selectors;
    }
    void Declaration(size_t nameOffset, size_t nameLength, size_t valueOffset, size_t valueLength) override {
        Check(nameOffset, nameLength);
        Check(valueOffset, valueLength);
        ++declarations;
    }
    size_t rules = 0, selectors = 0, declarations = 0;

private:
    void Check(size_t offset, size_t length) const {
        if (offset > m_length || length > m_length - offset) std::abort();
    }
    size_t m_length;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Recorder first(size);
    Recorder second(size);
    bool ok = CssParser::ParseRules(data, size, &first);
    if (CssParser::ParseRules(data, size, &second) != ok || first.selectors != second.selectors ||
        first.declarations != second.declarations) {
        std::abort();
    }
    std::vector<uint8_t> out(size + 1);
    if (CssParser::CamelCaseName(data, size, out.data()) > size) std::abort();

    size_t capacity = CssParser::FontFamilyCapacity(size);
    std::vector<uint8_t> fonts(capacity);
    if (CssParser::ParseFontFamily(data, size, fonts.data(), capacity) > capacity) std::abort();

    std::vector<char16_t> units(data, data + size);
    (void)CssParser::ParseColor(units.data(), units.size());
    return 0;
}
