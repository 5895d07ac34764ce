#include "core/PathEllipsis.h"

#include <cstring>
#include <string>

#include "core/UTFConversion.h"
#include "platform/PlayerTrace.h"
#include "vm/memory/SystemAlloc.h"

namespace {

constexpr char kEllipsis[] = "...";
constexpr int kWidthMargin = 5;
constexpr size_t kMinimumCharacters = 3;
constexpr size_t kHeadCharacters = 2;
// The block that the result is copied into has room for the text and this much more.
constexpr size_t kResultSlack = 4;

// The length of the character at index, never past the end.
size_t CharLength(const std::string& text, size_t index) {
    const size_t length = static_cast<size_t>(UTFConversion::ByteTable(static_cast<unsigned char>(text[index])));
    return std::min(std::max<size_t>(length, 1), text.size() - index);
}

size_t StepBack(const std::string& text, size_t index) {
    if (index == 0) return 0;
    const char* start = text.c_str();
    return static_cast<size_t>(StepBackUTF8(start + index, 1, start) - start);
}

size_t CountCharacters(const std::string& text, size_t limit) {
    size_t count = 0;
    for (size_t at = 0; at < text.size() && count < limit; at += CharLength(text, at)) ++count;
    return count;
}

size_t FirstCharacters(const std::string& text, size_t n) {
    size_t at = 0;
    for (size_t i = 0; i < n && at < text.size(); ++i) at += CharLength(text, at);
    return at;
}

char* ToBlock(const std::string& result, size_t textLength) {
    // A result may be longer than the text by the ellipsis when little is cut.
    const size_t size = std::max(textLength + kResultSlack, result.size() + 1);
    auto* block = static_cast<char*>(zvm::systemAlloc(size, zvm::kSystemAllocZero));
    std::memcpy(block, result.c_str(), result.size());
    return block;
}

class Fitter {
public:
    Fitter(TextWidthMeasurer& measurer, const std::string& text, char separator, int limit)
        : m_measurer(measurer), m_text(text), m_separator(separator), m_limit(limit) {}

    bool Fits(const std::string& s) const { return m_measurer.Width(s.c_str()) <= m_limit; }

    std::string KeepEnd() const {
        size_t tail = 0;
        std::string result = kEllipsis + m_text;
        while (!Fits(result) && tail < m_text.size()) {
            tail += CharLength(m_text, tail);
            result = kEllipsis + m_text.substr(tail);
        }
        if (tail == 0) {
            PlayerTrace("Whole string didn't fit, but no chars before start of part that does fit?!\n");
            return result;
        }
        if (m_text[StepBack(m_text, tail)] == m_separator) return result;
        const size_t next = m_text.find(m_separator, tail);
        if (next != std::string::npos) result = kEllipsis + m_text.substr(next + 1);
        return result;
    }

    std::string KeepStartAndLast() const {
        const size_t last = m_text.rfind(m_separator);
        const bool hasTail = last != std::string::npos && last > 0;
        const std::string tail = hasTail ? m_text.substr(last) : std::string();
        std::string head;
        std::string result = m_text;
        bool minimalFits = false;
        if (hasTail) {
            if (CountCharacters(m_text, kMinimumCharacters) < kMinimumCharacters) {
                PlayerTrace("String doesn't fit, but doesn't contain minimum number of chars?!\n");
                return m_text;
            }
            minimalFits = Fits(m_text.substr(0, FirstCharacters(m_text, kHeadCharacters)) + kEllipsis + tail);
            if (minimalFits) {
                head = m_text.substr(0, StepBack(m_text, last));
                if (CountCharacters(head, kHeadCharacters) < kHeadCharacters) {
                    PlayerTrace("Too few chars at start of string, even though minimal string fits?!\n");
                    return result;
                }
                result = head + kEllipsis + tail;
            }
        }
        const std::string kept = minimalFits ? tail : std::string();
        if (!minimalFits) {
            head = m_text.substr(0, StepBack(m_text, m_text.size()));
            result = head + kEllipsis;
        }
        while (!Fits(result)) {
            if (head.empty()) {
                PlayerTrace("Can't create any fittable string?!\n");
                return result;
            }
            head.resize(StepBack(head, head.size()));
            result = head + kEllipsis + kept;
        }
        if (minimalFits && !head.empty() && head.back() != m_separator) {
            const size_t cut = head.rfind(m_separator);
            if (cut != std::string::npos) result = head.substr(0, cut + 1) + kEllipsis + kept;
        }
        return result;
    }

private:
    TextWidthMeasurer& m_measurer;
    const std::string& m_text;
    char m_separator;
    int m_limit;
};

}  // namespace

char* PathEllipsis(TextWidthMeasurer& measurer, const char* text, char separator, int maxWidth, int mode) {
    if (text == nullptr) return nullptr;
    const std::string copy(text);
    const Fitter fitter(measurer, copy, separator, maxWidth - kWidthMargin);
    if (fitter.Fits(copy)) return ToBlock(copy, copy.size());
    switch (mode) {
    case kEllipsisKeepEnd: return ToBlock(fitter.KeepEnd(), copy.size());
    case kEllipsisKeepStartAndLast: return ToBlock(fitter.KeepStartAndLast(), copy.size());
    default: ZORVEL_ASSERT_FAILED(); return ToBlock(copy, copy.size());
    }
}
