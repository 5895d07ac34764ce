#include "core/ZorvelString16.h"

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/CaseTables.h"
#include "core/CoreMath.h"
#include "core/StringRoutines.h"
#include "core/UTFConversion.h"
#include "core/ZorvelString16Heap.h"
#include "platform/PlayerTrace.h"
#include "standins/LegacyText.h"
#include "vm/memory/GCHeap.h"
#include "vm/memory/SystemAlloc.h"

namespace {

constexpr int kFirstUnicodeMovieVersion = 6;
constexpr int32_t kScratchUnits = 256;
constexpr char16_t kFirstNonASCII = 128;
constexpr int64_t kMaxLength = std::numeric_limits<int32_t>::max();

int32_t UnitLength(const char16_t* units) {
    int64_t n = 0;
    while (units[n] != 0) ++n;
    if (n > kMaxLength) zvm::GCHeap::signalObjectTooLarge();
    return static_cast<int32_t>(n);
}

// A zeroed block of units on the collector; it holds no pointers.
char16_t* NewBuffer(zvm::GC* gc, int64_t units) {
    if (units < 0 || units + 1 > kMaxLength / 2) zvm::GCHeap::signalObjectTooLarge();
    return static_cast<char16_t*>(gc->alloc(static_cast<size_t>(units + 1) * sizeof(char16_t), zvm::kGCZero));
}

}  // namespace

ZorvelString16* ZorvelString16::Allocate(zvm::GC* gc) { return new (gc, zvm::kGCZero) ZorvelString16(); }

ZorvelString16::~ZorvelString16() {
    zvm::systemFree(m_utf8);
    zvm::systemFree(m_integerValue);
    m_utf8 = nullptr;
    m_integerValue = nullptr;
    m_buffer = nullptr;
    m_left = nullptr;
    m_folded = nullptr;
}

void ZorvelString16::SetUnits(const char16_t* units, int32_t count) {
    char16_t* buffer = NewBuffer(gc(), count);
    if (count > 0) std::memcpy(buffer, units, sizeof(char16_t) * static_cast<size_t>(count));
    m_buffer = buffer;
    m_length = count;
}

void ZorvelString16::SetIntegerValue(int32_t value) {
    if (m_integerValue == nullptr)
        m_integerValue = static_cast<int32_t*>(zvm::systemAlloc(sizeof(int32_t), zvm::kSystemAllocZero));
    *m_integerValue = value;
}

ZorvelString16* ZorvelString16::NewUnits(zvm::GC* gc, const char16_t* units, int32_t count, bool legacy) {
    ZorvelString16* s = Allocate(gc);
    s->m_legacy = legacy ? 1 : 0;
    if (count < 0) {
        ZORVEL_ASSERT_FAILED();
        count = 0;
    }
    if (units == nullptr) count = 0;
    if (units != nullptr) {
        // Never read past the source's terminator.
        int32_t available = 0;
        while (available < count && units[available] != 0) ++available;
        if (available < count) {
            ZORVEL_ASSERT_FAILED();
            count = available;
        }
    }
    s->SetUnits(units, count);
    return s;
}

ZorvelString16* ZorvelString16::NewSubstring(zvm::GC* gc, ZorvelString16* source, int32_t start, int32_t count) {
    ZorvelString16* s = Allocate(gc);
    if (source == nullptr) {
        ZORVEL_ASSERT_FAILED();
        s->SetUnits(nullptr, 0);
        return s;
    }
    s->m_legacy = source->m_legacy;
    const char16_t* units = source->GetBuffer();
    if (start < 0 || start > source->m_length) {
        ZORVEL_ASSERT_FAILED();
        start = start < 0 ? 0 : source->m_length;
    }
    if (count <= 0 || count > source->m_length - start) {
        ZORVEL_ASSERT_FAILED();
        count = count <= 0 ? 0 : source->m_length - start;
    }
    s->SetUnits(units + start, count);
    return s;
}

ZorvelString16* ZorvelString16::NewConcat(zvm::GC* gc, ZorvelString16* left, ZorvelString16* right) {
    ZorvelString16* s = Allocate(gc);
    if (left == nullptr || right == nullptr) {
        ZORVEL_ASSERT_FAILED();
        s->SetUnits(nullptr, 0);
        return s;
    }
    s->m_legacy = left->m_legacy;
    const int64_t total = int64_t{left->m_length} + right->m_length;
    if (total > kMaxLength) {
        s->SetUnits(nullptr, 0);
        return s;
    }
    s->m_length = static_cast<int32_t>(total);
    s->m_left = left;
    s->m_buffer = const_cast<char16_t*>(right->GetBuffer());
    return s;
}

void ZorvelString16::Flatten() {
    if (!m_left) return;
    char16_t* block = NewBuffer(gc(), m_length);
    block[m_length] = 0;
    ZorvelString16* node = this;
    while (node->m_left) {
        const int32_t offset = node->m_left->m_length;
        std::memcpy(block + offset, node->m_buffer.get(),
                    sizeof(char16_t) * static_cast<size_t>(node->m_length - offset));
        node = node->m_left.get();
    }
    std::memcpy(block, node->m_buffer.get(), sizeof(char16_t) * static_cast<size_t>(node->m_length));
    m_buffer = block;
    m_left = nullptr;
}

const char16_t* ZorvelString16::GetBuffer() {
    Flatten();
    return m_buffer.get();
}

ZorvelString16* ZorvelString16::Empty(ZorvelString16Heap& heap) { return heap.EmptyString16(); }

ZorvelString16* ZorvelString16::FromUTF8(ZorvelString16Heap& heap, const char* text, int movieVersion) {
    if (text == nullptr || *text == 0) return heap.EmptyString16();
    if (movieVersion < kFirstUnicodeMovieVersion) {
        const std::u16string units = LegacyBytesToUnits(text);
        return NewUnits(heap.gc(), units.c_str(), static_cast<int32_t>(units.size()), true);
    }
    const size_t bytes = std::strlen(text);
    if (bytes >= static_cast<size_t>(kMaxLength)) zvm::GCHeap::signalObjectTooLarge();
    const int32_t n = static_cast<int32_t>(bytes);
    char16_t scratch[kScratchUnits + 1];
    char16_t* units = scratch;
    if (n >= kScratchUnits)
        units = static_cast<char16_t*>(
            zvm::systemAlloc(sizeof(char16_t) * (static_cast<size_t>(n) + 1), zvm::kSystemAllocZero));
    int32_t count = ConvertUTF8ToUTF16(text, n, units, n);
    if (count > n) ZORVEL_ASSERT_FAILED();
    if (count > 0 && units[count - 1] == 0) --count;
    units[count] = 0;
    ZorvelString16* s = count == 0 ? heap.EmptyString16() : NewUnits(heap.gc(), units, count, false);
    if (units != scratch) zvm::systemFree(units);
    return s;
}

ZorvelString16* ZorvelString16::FromUTF16(ZorvelString16Heap& heap, const char16_t* text, int movieVersion) {
    if (text == nullptr) return NewUnits(heap.gc(), nullptr, 0, movieVersion < kFirstUnicodeMovieVersion);
    return NewUnits(heap.gc(), text, UnitLength(text), movieVersion < kFirstUnicodeMovieVersion);
}

ZorvelString16* ZorvelString16::FromUTF16N(ZorvelString16Heap& heap, const char16_t* units, int32_t count,
                                           int movieVersion) {
    return NewUnits(heap.gc(), units, count, movieVersion < kFirstUnicodeMovieVersion);
}

char* ZorvelString16::DupUTF8() {
    if (m_length == 0) return nullptr;
    if (m_utf8 == nullptr) m_utf8 = ConvertUTF16ToUTF8(GetBuffer(), false);
    return m_utf8 != nullptr ? StrDup(m_utf8) : nullptr;
}

char* ZorvelString16::DupNativeOrUTF8() {
    if (m_length == 0) return nullptr;
    if (m_legacy != 0) return LegacyUnitsToBytes(GetBuffer(), static_cast<size_t>(m_length));
    return DupUTF8();
}

double ZorvelString16::CharCodeAt(int32_t index) {
    if (index < 0) return GetNaN();
    if (index < m_length) return GetBuffer()[index];
    return m_legacy != 0 ? 0 : GetNaN();
}

bool ZorvelString16::HasHighUnit() {
    const char16_t* units = GetBuffer();
    for (int32_t i = 0; i < m_length; ++i) {
        if (units[i] >= kFirstNonASCII) return true;
    }
    return false;
}

int ZorvelString16::Compare(ZorvelString16* other) {
    if (other == this) return 0;
    if (other == nullptr) return m_length;
    if (m_length == 0) return other->m_length != 0 ? 1 : 0;
    if (other->m_length == 0) return -1;
    if (m_legacy != other->m_legacy && (HasHighUnit() || other->HasHighUnit())) return 1;
    return CompareToBuffer(other->GetBuffer(), other->m_legacy != 0);
}

int ZorvelString16::CompareToBuffer(const char16_t* units, bool otherLegacy) {
    if (units == nullptr) return m_length;
    const int otherEmpty = units[0] == 0;
    if (m_length == 0) return otherEmpty ? 0 : 1;
    if (otherEmpty) return -1;
    const char16_t* mine = GetBuffer();
    if ((m_legacy != 0) != otherLegacy) {
        bool high = HasHighUnit();
        for (const char16_t* p = units; *p != 0 && !high; ++p) high = *p >= kFirstNonASCII;
        if (high) return 1;
    }
    int32_t i = 0;
    for (; i < m_length && mine[i] == units[i]; ++i) {
    }
    if (i == m_length) return units[i] == 0 ? 0 : -static_cast<int>(units[i]);
    return static_cast<int>(mine[i]) - static_cast<int>(units[i]);
}

bool ZorvelString16::RegionEquals(ZorvelString16Heap& heap, int32_t start, int32_t end, ZorvelString16* other) {
    if (m_length <= start || start == end || m_length == 0) return other->m_length == 0;
    if (end == -1) end = m_length;
    if (start < 0 || end < 0 || end > m_length) {
        ZORVEL_ASSERT_FAILED();
        return false;
    }
    const int32_t count = end - start;
    if (count != other->m_length) return false;
    if (m_legacy == 0 && other->m_legacy == 0)
        return WideStrCompareN(GetBuffer() + start, other->GetBuffer(), count) == 0;
    if (count == 0) return true;
    if (count < 0) return false;
    return Substring(heap, start, end)->Compare(other) == 0;
}

bool ZorvelString16::StartsWithASCII(const char* prefix) {
    const char16_t* units = GetBuffer();
    for (int32_t i = 0; prefix[i] != 0 && i < m_length; ++i) {
        if (units[i] != static_cast<unsigned char>(prefix[i])) return false;
    }
    return true;
}

int32_t ZorvelString16::IndexOfFrom(char16_t unit, int32_t from) {
    if (from < 0 || from >= m_length) {
        if (from >= m_length) ZORVEL_ASSERT_FAILED();
        return -1;
    }
    const char16_t* units = GetBuffer();
    for (int32_t i = from; i < m_length; ++i) {
        if (units[i] == unit) return i == m_length - 1 ? -1 : i - from;
    }
    return -1;
}

void ZorvelString16::Concat(ZorvelString16Heap& heap, ZorvelString16*& ref, ZorvelString16* other) {
    if (other == nullptr || other->m_length == 0) return;
    if (ref->m_length == 0) {
        ref = other;
        return;
    }
    ref = NewConcat(heap.gc(), ref, other);
}

ZorvelString16* ZorvelString16::Substring(ZorvelString16Heap& heap, int32_t start, int32_t end) {
    if (end == -1) end = m_length;
    if (m_length <= start || start == end || m_length == 0 || end - start <= 0) return heap.EmptyString16();
    if (start < 0 || end > m_length) {
        ZORVEL_ASSERT_FAILED();
        if (start < 0) start = 0;
        if (end > m_length) end = m_length;
    }
    return NewSubstring(heap.gc(), this, start, end - start);
}

ZorvelString16* ZorvelString16::CaseCopy(ZorvelString16Heap& heap, bool lower) {
    if (m_length == 0) return this;
    ZorvelString16* copy = NewUnits(heap.gc(), GetBuffer(), m_length, m_legacy != 0);
    char16_t* units = copy->m_buffer.get();
    int32_t i = 0;
    for (; i < m_length && units[i] < kFirstNonASCII; ++i) {
        const auto b = static_cast<unsigned char>(units[i]);
        units[i] = lower ? ToLowerASCII(b) : ToUpperASCII(b);
    }
    if (i < m_length) {
        if (lower)
            WideStrToLower(units + i);
        else
            WideStrToUpper(units + i);
    }
    return copy;
}

ZorvelString16* ZorvelString16::ToLowerCopy(ZorvelString16Heap& heap) { return CaseCopy(heap, true); }
ZorvelString16* ZorvelString16::ToUpperCopy(ZorvelString16Heap& heap) { return CaseCopy(heap, false); }

ZorvelString16* ZorvelString16::GetFolded(ZorvelString16Heap& heap) {
    const char16_t* units = GetBuffer();
    if (m_folded) {
        ZORVEL_ASSERT_FAILED();
        return m_folded.get();
    }
    bool plain = true;
    for (int32_t i = 0; i < m_length && plain; ++i)
        plain = units[i] < kFirstNonASCII && !(units[i] >= 'A' && units[i] <= 'Z');
    if (plain) {
        m_folded = this;
        return this;
    }
    ZorvelString16* twin = heap.InternString16(ToLowerCopy(heap));
    if (!twin->m_folded) twin->m_folded = twin;
    m_folded = twin;
    return twin;
}

ZorvelString16Builder::ZorvelString16Builder(int32_t capacity) {
    if (capacity < 0) zvm::GCHeap::signalObjectTooLarge();
    if (capacity == 0) ZORVEL_ASSERT_FAILED();
    Reserve(static_cast<uint64_t>(capacity));
}

ZorvelString16Builder::~ZorvelString16Builder() { zvm::systemFree(m_units); }

void ZorvelString16Builder::Reserve(uint64_t capacity) {
    // A builder made empty gets room before its first unit.
    if (capacity == 0) capacity = 1;
    if (capacity > static_cast<uint64_t>(kMaxLength) / sizeof(char16_t)) zvm::GCHeap::signalObjectTooLarge();
    auto* block = static_cast<char16_t*>(zvm::systemAlloc(sizeof(char16_t) * capacity, zvm::kSystemAllocZero));
    if (m_units != nullptr) std::memcpy(block, m_units, sizeof(char16_t) * m_length);
    zvm::systemFree(m_units);
    m_units = block;
    m_capacity = static_cast<uint32_t>(capacity);
}

void ZorvelString16Builder::AppendUnit(char16_t unit) {
    if (uint64_t{m_length} + 1 >= m_capacity)
        Reserve(uint64_t{m_capacity} * 2 < uint64_t{m_length} + 2 ? uint64_t{m_length} + 2 : uint64_t{m_capacity} * 2);
    m_units[m_length++] = unit;
}

void ZorvelString16Builder::AppendUnits(const char16_t* units, uint32_t count) {
    if (count == 0) return;
    if (uint64_t{m_length} + count >= m_capacity) Reserve(uint64_t{m_capacity} * 2 + count);
    std::memcpy(m_units + m_length, units, sizeof(char16_t) * count);
    m_length += count;
}

void ZorvelString16Builder::AppendString(ZorvelString16* s) {
    AppendUnits(s->GetBuffer(), static_cast<uint32_t>(s->length()));
}
