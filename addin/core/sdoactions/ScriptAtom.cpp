#include "core/sdoactions/ScriptAtom.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/sdoactions/ScriptObject.h"

ScriptHeap::~ScriptHeap() {
    for (ScriptObject* o : m_objects) delete o;
}

ScriptAtom ScriptHeap::FromNumber(double d) {
    int32_t i = INT32_MIN;
    if (d >= -2147483648.0 && d < 2147483648.0) i = static_cast<int32_t>(d);
    int32_t j = static_cast<int32_t>(static_cast<uint32_t>(i) << 3) >> 3;
    if (static_cast<double>(j) == d) return ScriptAtom::FromInlineInt(j);
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    // Doubles of few significant bits end in zeros: the product's top bits mix them all.
    RecentNumber& recent = m_recentNumbers[(bits * 0x9E3779B97F4A7C15ull) >> (64 - kRecentNumberBits)];
    if (recent.cell == nullptr || recent.bits != bits) {
        m_numbers.push_back(d);
        m_bytes += sizeof(double);
        recent = {bits, &m_numbers.back()};
    }
    return ScriptAtom::FromWord(reinterpret_cast<uint64_t>(recent.cell) | 1u);
}

ScriptAtom ScriptHeap::NewString(std::string text) {
    m_bytes += sizeof(ScriptString) + text.size();
    m_strings.push_back(ScriptString{std::move(text), nullptr});
    return ScriptAtom::FromString(&m_strings.back(), false);
}

const ScriptString* ScriptHeap::Intern(const std::string& text) {
    auto found = m_names.find(text);
    if (found != m_names.end()) return found->second;
    m_strings.push_back(ScriptString{text, nullptr});
    ScriptString* s = &m_strings.back();
    m_names.emplace(text, s);
    std::string lower = text;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    s->fold = lower == text ? s : Intern(lower);
    return s;
}

ScriptObject* ScriptHeap::Adopt(ScriptObject* object) {
    m_objects.push_back(object);
    m_bytes += sizeof(ScriptObject);
    return object;
}
