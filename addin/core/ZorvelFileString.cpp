#include "core/ZorvelFileString.h"

#include <cstring>

#include "core/StringRoutines.h"
#include "core/UTFConversion.h"
#include "platform/PlatformEncoding.h"
#include "platform/PlayerTrace.h"
#include "vm/memory/SystemAlloc.h"

namespace {

const char kSharedEmpty[1] = {0};
char* SharedEmpty() { return const_cast<char*>(kSharedEmpty); }

constexpr char kSeparator = '/';
constexpr char kNullMessage[] = "It is never legal to pass null string pointer to ZorvelFileString\n";
constexpr char kSelfMessage[] = "Cannot pass self ptr here\n";

void FreeText(char* text) {
    if (text != kSharedEmpty) zvm::systemFree(text);
}

char16_t* DupUnits(const char16_t* units) {
    const int n = WideStrLen(units);
    auto* copy = static_cast<char16_t*>(
        zvm::systemAlloc(sizeof(char16_t) * (static_cast<size_t>(n) + 1), zvm::kSystemAllocZero));
    std::memcpy(copy, units, sizeof(char16_t) * static_cast<size_t>(n));
    return copy;
}

}  // namespace

ZorvelFileString::ZorvelFileString() : m_utf8(SharedEmpty()) {}

ZorvelFileString::ZorvelFileString(const char* utf8) : m_utf8(SharedEmpty()) { SetUTF8(utf8); }

ZorvelFileString::ZorvelFileString(const ZorvelFileString& other) { CopyFrom(other); }

ZorvelFileString::ZorvelFileString(const ZorvelFileString& a, const ZorvelFileString& b, bool utf8Primary)
    : m_utf8Primary(utf8Primary) {
    if (utf8Primary)
        m_utf8 = StrConcatDup(a.GetUTF8() ? a.GetUTF8() : "", b.GetUTF8() ? b.GetUTF8() : "");
    else
        m_native = StrConcatDup(a.GetNative() ? a.GetNative() : "", b.GetNative() ? b.GetNative() : "");
}

ZorvelFileString::~ZorvelFileString() { Clear(); }

ZorvelFileString& ZorvelFileString::operator=(const ZorvelFileString& other) {
    if (this == &other) return *this;
    Clear();
    CopyFrom(other);
    return *this;
}

void ZorvelFileString::CopyFrom(const ZorvelFileString& other) {
    if (m_native != nullptr || (m_utf8 != nullptr && m_utf8 != kSharedEmpty) || m_utf16 != nullptr)
        ZORVEL_ASSERT_FAILED();
    m_utf8Primary = other.m_utf8Primary;
    // A copy of the empty path gets a writable buffer of its own.
    m_native = other.m_native != nullptr ? StrDup(other.m_native) : nullptr;
    m_utf8 = other.m_utf8 != nullptr ? StrDup(other.m_utf8) : nullptr;
    m_utf16 = other.m_utf16 != nullptr ? DupUnits(other.m_utf16) : nullptr;
}

void ZorvelFileString::Clear() {
    zvm::systemFree(m_native);
    FreeText(m_utf8);
    zvm::systemFree(m_utf16);
    m_native = nullptr;
    m_utf8 = nullptr;
    m_utf16 = nullptr;
}

void ZorvelFileString::SetEmpty() {
    Clear();
    m_utf8 = SharedEmpty();
    m_utf8Primary = true;
}

void ZorvelFileString::SetUTF8(const char* text) {
    SetEmpty();
    if (text == nullptr) {
        PlayerTrace("%s", kNullMessage);
        return;
    }
    if (*text != 0) m_utf8 = StrDup(text);
}

void ZorvelFileString::SetUTF16(const char16_t* text) {
    if (text != nullptr && text == m_utf16) {
        PlayerTrace("%s", kSelfMessage);
        SetEmpty();
        return;
    }
    SetEmpty();
    if (text == nullptr) {
        PlayerTrace("%s", kNullMessage);
        return;
    }
    char* converted = ConvertUTF16ToUTF8(text, false);
    if (converted != nullptr && *converted != 0)
        m_utf8 = converted;
    else
        zvm::systemFree(converted);
}

void ZorvelFileString::SetNative(const char* bytes) {
    SetEmpty();
    if (bytes == nullptr) {
        PlayerTrace("%s", kNullMessage);
        return;
    }
    m_utf8 = nullptr;
    m_native = StrDup(bytes);
    m_utf8Primary = false;
}

char** ZorvelFileString::ReplaceableText() {
    char*& primary = m_utf8Primary ? m_utf8 : m_native;
    if (primary == nullptr || primary == kSharedEmpty) primary = StrDup("");
    if (m_utf8Primary) {
        zvm::systemFree(m_native);
        m_native = nullptr;
    } else {
        FreeText(m_utf8);
        m_utf8 = nullptr;
    }
    zvm::systemFree(m_utf16);
    m_utf16 = nullptr;
    return &primary;
}

const char* ZorvelFileString::GetUTF8() const {
    if (m_utf8 != nullptr) return m_utf8;
    if (m_utf8Primary || m_native == nullptr) {
        ZORVEL_ASSERT_FAILED();
        return nullptr;
    }
    m_utf8 = ConvertToUTF8(m_native, kTextSystem, false, 0);
    return m_utf8;
}

const char* ZorvelFileString::GetNative() const {
    if (m_native != nullptr) return m_native;
    if (!m_utf8Primary) {
        ZORVEL_ASSERT_FAILED();
        return nullptr;
    }
    const char* utf8 = GetUTF8();
    if (utf8 == nullptr) return nullptr;
    m_native = UTF8ToSystemEncoding(utf8, false);
    return m_native;
}

const char16_t* ZorvelFileString::GetUTF16() const {
    if (m_utf16 != nullptr) return m_utf16;
    const char* utf8 = GetUTF8();
    if (utf8 == nullptr) return nullptr;
    m_utf16 = UTF8ToUTF16Dup(utf8);
    return m_utf16;
}

bool ZorvelFileString::IsEmpty() const {
    const char* primary = Primary();
    return primary == nullptr || *primary == 0;
}

bool ZorvelFileString::operator==(const ZorvelFileString& other) const {
    const char* a = GetUTF8();
    const char* b = other.GetUTF8();
    if (a == nullptr || b == nullptr) return a == b;
    return std::strcmp(a, b) == 0;
}

void ZorvelFileString::SetPrimary(char* owned) {
    Clear();
    if (m_utf8Primary)
        m_utf8 = owned;
    else
        m_native = owned;
}

bool ZorvelFileString::EnsureTrailingChar(char c) {
    if (c <= 0) {
        ZORVEL_ASSERT_FAILED();
        return false;
    }
    const char* utf8 = GetUTF8();
    const size_t n = utf8 != nullptr ? std::strlen(utf8) : 0;
    if (n > 0 && utf8[n - 1] == c) return false;
    const char one[2] = {c, 0};
    const char* primary = Primary();
    SetPrimary(StrConcatDup(primary != nullptr ? primary : "", one));
    return true;
}

void ZorvelFileString::Append(const ZorvelFileString& other) {
    const char* mine = m_utf8Primary ? GetUTF8() : GetNative();
    const char* theirs = m_utf8Primary ? other.GetUTF8() : other.GetNative();
    SetPrimary(StrConcatDup(mine != nullptr ? mine : "", theirs != nullptr ? theirs : ""));
}

void ZorvelFileString::AppendComponent(const ZorvelFileString& other) {
    EnsureTrailingChar(kSeparator);
    Append(other);
}

void ZorvelFileString::AppendComponent(const char* utf8) {
    if (utf8 == nullptr) {
        PlayerTrace("%s", kNullMessage);
        return;
    }
    AppendComponent(ZorvelFileString(utf8));
}

bool ZorvelFileString::SplitLastComponent(ZorvelFileString* out) {
    // This path's own remainder would be overwritten by its head anyway.
    if (out == this) out = nullptr;
    if (out != nullptr) *out = *this;
    const char* primary = Primary();
    if (primary == nullptr) return false;
    const char* slash = std::strrchr(primary, kSeparator);
    if (slash == nullptr) return false;
    char* before = StrNDup(primary, static_cast<size_t>(slash - primary));
    if (out != nullptr) {
        if (m_utf8Primary)
            out->SetUTF8(slash + 1);
        else
            out->SetNative(slash + 1);
    }
    if (m_utf8Primary && *before == 0) {
        zvm::systemFree(before);
        SetEmpty();
    } else {
        SetPrimary(before);
    }
    return true;
}
