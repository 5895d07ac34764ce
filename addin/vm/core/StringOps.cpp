// Comparison, search, slicing and case mapping. Every loop runs on the storage of both sides as
// it is (8/8, 8/16, 16/8, 16/16), never on a converted copy.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "vm/casemap/CaseMapping.h"
#include "vm/core/String.h"
#include "vm/core/ZvmCore.h"
#include "vm/memory/GCHeap.h"

namespace {

template <class F>
auto withChars(const String& s, F&& f) {
    return s.is8Bit() ? f(s.chars8()) : f(s.chars16());
}

template <class A, class B>
bool sameChars(const A* a, const B* b, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        if (static_cast<uint32_t>(a[i]) != static_cast<uint32_t>(b[i])) return false;
    }
    return true;
}

int32_t latin1Count(const char* text, int32_t count) {
    if (count >= 0) return count;
    size_t n = std::strlen(text);
    if (n > static_cast<size_t>(String::kMaxLength)) zvm::GCHeap::signalObjectTooLarge();
    return static_cast<int32_t>(n);
}

const uint8_t* bytesOf(const char* text) { return reinterpret_cast<const uint8_t*>(text); }

// First position p in [from, last] where needle matches haystack, else -1.
template <class H, class N>
int32_t findForward(const H* haystack, int32_t from, int32_t last, const N* needle, int32_t n) {
    uint32_t first = needle[0];
    for (int32_t p = from; p <= last; ++p) {
        if (haystack[p] == first && sameChars(haystack + p + 1, needle + 1, n - 1)) return p;
    }
    return -1;
}

template <class H, class N>
int32_t findBackward(const H* haystack, int32_t from, const N* needle, int32_t n) {
    uint32_t first = needle[0];
    for (int32_t p = from; p >= 0; --p) {
        if (haystack[p] == first && sameChars(haystack + p + 1, needle + 1, n - 1)) return p;
    }
    return -1;
}

// ToInteger: truncation toward zero, NaN to 0.
double toInteger(double v) { return std::isnan(v) ? 0.0 : std::trunc(v); }

int32_t bounded(double v, int32_t length) {
    if (v < 0) return 0;
    if (v > length) return length;
    return static_cast<int32_t>(v);
}

int32_t fromEnd(double v, int32_t length) {
    if (v < 0) v += length;
    return bounded(v, length);
}

}  // namespace

int32_t String::compare(const String& other, int32_t start, int32_t count) const {
    if (&other == this) return 0;
    start = std::max(start, 0);
    if (start >= other.m_length && other.m_length > 0) return -1;
    int32_t rest = other.m_length - start;
    int32_t c = count <= 0 || count > rest ? rest : count;
    int32_t n = std::min(c, m_length);
    int32_t diff = withChars(*this, [&](auto mine) {
        return withChars(other, [&](auto theirs) {
            for (int32_t i = 0; i < n; ++i) {
                int32_t d = static_cast<int32_t>(theirs[start + i]) - static_cast<int32_t>(mine[i]);
                if (d != 0) return d;
            }
            return 0;
        });
    });
    if (diff != 0) return diff;
    return c == m_length ? 0 : (c > m_length ? 1 : -1);
}

bool String::equals(const String& other) const {
    if (&other == this) return true;
    if (other.m_length != m_length) return false;
    return withChars(*this, [&](auto mine) {
        return withChars(other, [&](auto theirs) { return sameChars(mine, theirs, m_length); });
    });
}

bool String::equalsOrBothNull(const String* a, const String* b) {
    if (a == b) return true;
    if (a == nullptr || b == nullptr) return false;
    return a->equals(*b);
}

bool String::equalsLatin1(const char* text, int32_t count) const {
    count = latin1Count(text, count);
    if (count != m_length) return false;
    return withChars(*this, [&](auto mine) { return sameChars(mine, bytesOf(text), count); });
}

bool String::equalsUTF16(const char16_t* units, int32_t count) const {
    if (count != m_length) return false;
    return withChars(*this, [&](auto mine) { return sameChars(mine, units, count); });
}

int32_t String::localeCompare(ZvmCore* core, Atom other) const {
    bool converts = (core->currentBugCompatibility().word0 & CompatFlags::kLocaleCompareConverts) != 0;
    String* text = nullptr;
    if (atomKind(other) == kStringType && !atomIsNull(other)) {
        text = static_cast<String*>(atomPtr(other));
    } else if (!converts && other <= kUndefinedAtom) {
        return m_length == 0 ? 1 : 0;
    } else {
        text = core->string(other);
    }
    return text->compare(*this, 0, 0);
}

int32_t String::indexOf(const String* other, int32_t start) const {
    if (other == nullptr) return -1;
    start = std::clamp(start, 0, m_length);
    int32_t n = other->m_length;
    if (n == 0) return start;
    if (n > m_length) return -1;
    return withChars(*this, [&](auto mine) {
        return withChars(*other, [&](auto theirs) { return findForward(mine, start, m_length - n, theirs, n); });
    });
}

int32_t String::lastIndexOf(const String* other, int32_t start) const {
    if (other == nullptr || start < 0) return -1;
    start = std::min(start, m_length);
    int32_t n = other->m_length;
    if (n == 0) return start;
    if (n > m_length) return -1;
    int32_t from = std::min(start, m_length - n);
    return withChars(*this, [&](auto mine) {
        return withChars(*other, [&](auto theirs) { return findBackward(mine, from, theirs, n); });
    });
}

int32_t String::indexOfLatin1(const char* text, int32_t count, int32_t start, int32_t end) const {
    if (text == nullptr) return -1;
    count = latin1Count(text, count);
    start = std::max(start, 0);
    end = std::clamp(end, 0, m_length);
    if (start >= end) return -1;
    if (count == 0) return start;
    if (count > end - start) return -1;
    return withChars(*this, [&](auto mine) { return findForward(mine, start, end - count, bytesOf(text), count); });
}

int32_t String::indexOfCharCode(char16_t unit, int32_t start, int32_t end) const {
    start = std::max(start, 0);
    end = std::clamp(end, 0, m_length);
    return withChars(*this, [&](auto mine) {
        for (int32_t p = start; p < end; ++p) {
            if (mine[p] == unit) return p;
        }
        return -1;
    });
}

bool String::matchesLatin1(const char* text, int32_t count, int32_t position) const {
    if (text == nullptr) return false;
    count = latin1Count(text, count);
    position = std::max(position, 0);
    if (position >= m_length || count > m_length - position) return false;
    return withChars(*this, [&](auto mine) { return sameChars(mine + position, bytesOf(text), count); });
}

bool String::matchesLatin1IgnoreCase(const char* text, int32_t count, int32_t position) const {
    if (text == nullptr) return false;
    count = latin1Count(text, count);
    position = std::max(position, 0);
    if (position >= m_length || count > m_length - position) return false;
    const uint8_t* bytes = bytesOf(text);
    for (int32_t i = 0; i < count; ++i) {
        if (unicodeToUpperCase(charAt(position + i)) != unicodeToUpperCase(bytes[i])) return false;
    }
    return true;
}

bool String::isWhitespace() const {
    return withChars(*this, [&](auto mine) {
        for (int32_t i = 0; i < m_length; ++i) {
            uint32_t c = mine[i];
            if (c != 9 && c != 10 && c != 13 && c != 32) return false;
        }
        return true;
    });
}

String* String::substr(int32_t start, int32_t count) {
    int32_t s = fromEnd(start, m_length);
    int32_t c = fromEnd(count, m_length);
    int64_t end = std::min<int64_t>(int64_t{s} + c, m_length);
    return substring(s, static_cast<int32_t>(end));
}

String* String::substrI(int32_t start, int32_t count) {
    int32_t s = fromEnd(start, m_length);
    int32_t end;
    if (count == kMaxLength) {
        end = m_length;
    } else {
        // Sums beyond 32 bits clamp in floating point.
        end = fromEnd(static_cast<double>(s) + static_cast<double>(count), m_length);
    }
    return substring(s, std::max(end, s));
}

String* String::substrD(double start, double count) {
    int32_t s = fromEnd(toInteger(start), m_length);
    int32_t end = fromEnd(static_cast<double>(s) + toInteger(count), m_length);
    return substring(s, std::max(end, s));
}

String* String::substringI(int32_t start, int32_t end) {
    int32_t s = bounded(start, m_length), e = bounded(end, m_length);
    if (s > e) std::swap(s, e);
    return substring(s, e);
}

String* String::substringD(double start, double end) {
    int32_t s = bounded(toInteger(start), m_length), e = bounded(toInteger(end), m_length);
    if (s > e) std::swap(s, e);
    return substring(s, e);
}

String* String::sliceI(int32_t start, int32_t end) {
    int32_t s = fromEnd(start, m_length), e = fromEnd(end, m_length);
    return substring(s, std::max(s, e));
}

String* String::sliceD(double start, double end) {
    return sliceI(fromEnd(toInteger(start), m_length), fromEnd(toInteger(end), m_length));
}

int32_t String::indexOfI(const String* other, int32_t start) const { return indexOf(other, start); }

int32_t String::indexOfD(const String* other, double start) const {
    int32_t s;
    if (start <= -1) {
        s = -1;
    } else if (start >= m_length) {
        s = m_length;
    } else {
        s = static_cast<int32_t>(toInteger(start));
    }
    return indexOf(other, s);
}

int32_t String::lastIndexOfI(const String* other, int32_t start) const { return lastIndexOf(other, start); }

int32_t String::lastIndexOfD(const String* other, double start) const {
    if (start <= -1) return -1;
    int32_t s = std::isnan(start) || start >= m_length ? m_length : static_cast<int32_t>(std::trunc(start));
    return lastIndexOf(other, s);
}

namespace {
// A number position as an index, or -1 when it lies before the string. NaN counts as 0.
int64_t numberIndex(double index) {
    if (index <= -1) return -1;
    if (std::isnan(index)) return 0;
    double t = std::trunc(index);
    return t >= 9.0e15 ? INT64_MAX : static_cast<int64_t>(t);
}
}  // namespace

String* String::charAtI(int32_t index) { return charAtD(index); }
String* String::charAtU(uint32_t index) { return charAtD(index); }

String* String::charAtD(double index) {
    int64_t i = numberIndex(index);
    ZvmCore* core = coreOf(zvm::GC::GetGC(this));
    if (i < 0 || i >= m_length) return core->emptyString();
    char16_t c = charAt(static_cast<int32_t>(i));
    if (c < ZvmCore::kCachedChars) return core->cachedChar(c);
    return core->newStringUTF16(&c, 1);
}

double String::charCodeAtI(int32_t index) const { return charCodeAtD(index); }
double String::charCodeAtU(uint32_t index) const { return charCodeAtD(index); }

double String::charCodeAtD(double index) const {
    int64_t i = numberIndex(index);
    if (i < 0 || i >= m_length) return std::nan("");
    return charAt(static_cast<int32_t>(i));
}

int32_t String::charCodeAtIntI(int32_t index) const { return charCodeAtIntD(index); }
int32_t String::charCodeAtIntU(uint32_t index) const { return charCodeAtIntD(index); }

int32_t String::charCodeAtIntD(double index) const {
    int64_t i = numberIndex(index);
    if (i < 0 || i >= m_length) return 0;
    return charAt(static_cast<int32_t>(i));
}

String* String::toUpperCase() { return caseMap(unicodeToUpperCase); }
String* String::toLowerCase() { return caseMap(unicodeToLowerCase); }

String* String::caseMap(char16_t (*map)(char16_t)) {
    if (m_length == 0) return this;
    // Nothing changes: this string, without making a copy first.
    int32_t first = withChars(*this, [&](auto mine) {
        for (int32_t i = 0; i < m_length; ++i) {
            if (map(mine[i]) != mine[i]) return i;
        }
        return -1;
    });
    if (first < 0) return this;
    bool wide = !is8Bit() || indexOfCharCode(0xFF, 0, m_length) >= 0;
    String* s = createDynamic(zvm::GC::GetGC(this), nullptr, m_length, wide ? k16 : k8, false, 0);
    withChars(*this, [&](auto mine) {
        if (wide) {
            auto* out = const_cast<char16_t*>(s->chars16());
            for (int32_t i = 0; i < m_length; ++i) out[i] = map(mine[i]);
        } else {
            auto* out = const_cast<uint8_t*>(s->chars8());
            for (int32_t i = 0; i < m_length; ++i) out[i] = static_cast<uint8_t>(map(mine[i]));
        }
        return 0;
    });
    return s;
}
