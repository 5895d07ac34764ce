#include "vm/core/String.h"

#include <algorithm>
#include <cstring>

#include "vm/core/Utf.h"
#include "vm/core/ZvmCore.h"
#include "vm/memory/GCHeap.h"

namespace {

constexpr int64_t kMaxBytes = int64_t{1} << 31;
// A second, smaller request keeps at most this many bytes of spare room.
constexpr int32_t kReducedSpareBytes = 16384;
constexpr int32_t kAppendMinimumCapacity = 32;
constexpr int32_t kAppendMaxSpare = 0x3FFFFF;
// A dependent string this many bytes shorter than its master gets its own copy when interned.
constexpr int32_t kDetachSlackBytes = 40;

uint32_t foldHash(uint32_t h, uint32_t c) {
    int32_t s = static_cast<int32_t>(h);
    return static_cast<uint32_t>((s >> 28) ^ static_cast<int32_t>(h << 4)) ^ c;
}

template <class Char>
uint32_t hashChars(const Char* chars, int32_t count) {
    uint32_t h = 0;
    for (int32_t i = 0; i < count; ++i) h = foldHash(h, static_cast<uint32_t>(chars[i]));
    return h;
}

// A shared string for an empty result or one character below 128, once the core has them.
String* sharedFor(zvm::GC* gc, int32_t length, uint32_t first) {
    ZvmCore* core = coreOf(gc);
    if (core == nullptr || core->emptyString() == nullptr) return nullptr;
    if (length == 0) return core->emptyString();
    if (length == 1 && first < ZvmCore::kCachedChars) return core->cachedChar(first);
    return nullptr;
}

template <class Char>
bool canonicalDigits(const Char* chars, int32_t length, uint64_t& value) {
    if (length < 1 || length > 10) return false;
    if (chars[0] == '0' && length > 1) return false;
    uint64_t v = 0;
    for (int32_t i = 0; i < length; ++i) {
        uint32_t c = chars[i];
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    value = v;
    return true;
}

}  // namespace

String::String(uintptr_t buffer, uintptr_t extra, int32_t length, uint32_t flags)
    : m_buffer(buffer), m_extra(extra), m_length(length), m_flags(flags) {}

String::~String() {
    if (kind() == kDynamic) {
        zvm::GC::GetGC(this)->free(reinterpret_cast<void*>(m_buffer));
    } else if (kind() == kDependent) {
        zvm::GC::clearRCSlot(reinterpret_cast<void**>(&m_extra));
    }
    m_buffer = 0;
    m_extra = 0;
    m_length = 0;
    m_flags = 0;
}

// By hand: the extra word is the master of a dependent string and a plain integer otherwise.
bool String::gcTrace(zvm::GC* gc, size_t cursor) {
    zvm::RCObject::gcTrace(gc, cursor);
    if (kind() == kDynamic) {
        gc->markItem(reinterpret_cast<const void*>(m_buffer));
    } else if (kind() == kDependent) {
        gc->markItem(reinterpret_cast<const void*>(m_extra));
    }
    return false;
}

const void* String::charsStart() const {
    if (kind() == kDependent) {
        return reinterpret_cast<const char*>(master()->m_buffer) + m_buffer;
    }
    return reinterpret_cast<const void*>(m_buffer);
}

uint32_t String::bufferCapacity() const {
    return zvm::GCBlockHeaderBase::of(reinterpret_cast<const void*>(m_buffer))->size >> width();
}

void String::setBuffer(const void* buffer) {
    zvm::GC::GetGC(this)->writeBarrier(this, reinterpret_cast<void**>(&m_buffer), buffer);
}

String* String::createDynamic(zvm::GC* gc, const void* source, int32_t length, int32_t width, bool is7Bit,
                              int32_t spare) {
    int64_t total = int64_t{length} + spare;
    if (length < 0 || spare < 0 || total > kMaxLength || (total << width) >= kMaxBytes) {
        zvm::GCHeap::signalObjectTooLarge();
    }
    void* buffer = gc->alloc(static_cast<size_t>(total << width), zvm::kGCCanFail);
    if (buffer == nullptr) {
        spare = std::min(spare, kReducedSpareBytes >> width);
        buffer = gc->alloc(static_cast<size_t>((int64_t{length} + spare) << width), 0);
    }
    uint32_t capacity = zvm::GCBlockHeaderBase::of(buffer)->size >> width;
    uint32_t realSpare = std::min<uint32_t>(capacity - static_cast<uint32_t>(length), kMaxSpare);
    if (source != nullptr && length > 0) std::memcpy(buffer, source, static_cast<size_t>(length) << width);
    uint32_t flags = static_cast<uint32_t>(width) | (kDynamic << kKindShift) | (realSpare << kSpareShift);
    if (is7Bit && width == k8) flags |= k7BitFlag;
    auto* s = new (gc) String(0, 0, length, flags);
    s->setBuffer(buffer);
    return s;
}

String* String::newStatic(zvm::GC* gc, const void* chars, int32_t length, int32_t width, bool is7Bit) {
    uint32_t flags = static_cast<uint32_t>(width) | (kStatic << kKindShift);
    if (is7Bit && width == k8) flags |= k7BitFlag;
    return new (gc) String(reinterpret_cast<uintptr_t>(chars), 0, length, flags);
}

String* String::newDependent(String* master, uintptr_t byteOffset, int32_t length, uint32_t extraFlags) {
    zvm::GC* gc = zvm::GC::GetGC(master);
    uint32_t flags = static_cast<uint32_t>(master->width()) | (kDependent << kKindShift) | extraFlags;
    auto* s = new (gc) String(byteOffset, 0, length, flags);
    gc->writeBarrierRC(s, reinterpret_cast<void**>(&s->m_extra), master);
    return s;
}

String* String::createLatin1(ZvmCore* core, const char* text, int32_t length, int32_t width, bool staticBuffer) {
    zvm::GC* gc = core->gc();
    if (text == nullptr) {
        text = "";
        length = 0;
    }
    if (length < 0) {
        size_t n = std::strlen(text);
        if (n > static_cast<size_t>(kMaxLength)) zvm::GCHeap::signalObjectTooLarge();
        length = static_cast<int32_t>(n);
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(text);
    if (width == k16) {
        String* s = createDynamic(gc, nullptr, length, k16, false, 0);
        auto* out = const_cast<char16_t*>(s->chars16());
        for (int32_t i = 0; i < length; ++i) out[i] = bytes[i];
        return s;
    }
    if (String* shared = sharedFor(gc, length, length > 0 ? bytes[0] : 0)) return shared;
    if (staticBuffer) return newStatic(gc, text, length, k8, false);
    return createDynamic(gc, text, length, k8, false, 0);
}

int32_t String::utf16Length(const char16_t* units) {
    size_t n = 0;
    while (units[n] != 0) ++n;
    if (n > static_cast<size_t>(kMaxLength)) zvm::GCHeap::signalObjectTooLarge();
    return static_cast<int32_t>(n);
}

String* String::createUTF16(ZvmCore* core, const char16_t* units, int32_t length, int32_t width, bool staticBuffer,
                            bool strict) {
    zvm::GC* gc = core->gc();
    if (units == nullptr) {
        units = u"";
        length = 0;
    }
    if (length < 0) length = utf16Length(units);
    bool needs16 = width == k16;
    bool all7 = true;
    if (!needs16) {
        for (int32_t i = 0; i < length; ++i) {
            char16_t u = units[i];
            if (u > 127) all7 = false;
            if (Utf::isHighSurrogate(u)) {
                if (i + 1 < length && Utf::isLowSurrogate(units[i + 1])) {
                    ++i;
                } else if (strict) {
                    return nullptr;
                }
                needs16 = true;
            } else if (u > 255) {
                needs16 = true;
            }
        }
        if (needs16 && width == k8) return nullptr;
    }
    if (!needs16) {
        if (String* shared = sharedFor(gc, length, length > 0 ? units[0] : 0)) return shared;
        String* s = createDynamic(gc, nullptr, length, k8, all7, 0);
        auto* out = const_cast<uint8_t*>(s->chars8());
        for (int32_t i = 0; i < length; ++i) out[i] = static_cast<uint8_t>(units[i]);
        return s;
    }
    if (staticBuffer) return newStatic(gc, units, length, k16, false);
    return createDynamic(gc, units, length, k16, false, 0);
}

String* String::createUTF8(ZvmCore* core, const char* text, int32_t length, int32_t width, bool staticBuffer,
                           bool strict) {
    zvm::GC* gc = core->gc();
    if (text == nullptr) {
        text = "";
        length = 0;
    }
    if (length < 0) {
        size_t n = std::strlen(text);
        if (n > static_cast<size_t>(kMaxLength)) zvm::GCHeap::signalObjectTooLarge();
        length = static_cast<int32_t>(n);
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(text);
    int64_t chars8 = 0, chars16 = 0, pairs = 0;
    bool all7 = true;
    uint32_t first = 0;
    for (int32_t i = 0; i < length;) {
        uint32_t b = bytes[i];
        uint32_t value = b;
        int32_t n = 1;
        if (b >= 0x80) {
            all7 = false;
            n = Utf::decodeForm(bytes + i, length - i, strict, value);
            if (n == 0) {
                if (strict) return nullptr;
                n = 1;
                value = b;
            }
        }
        if (i == 0) first = value;
        if (n == 4) {
            ++pairs;
        } else if (n == 3 || (n == 2 && value >= 255)) {
            ++chars16;
        } else {
            ++chars8;
        }
        i += n;
    }
    bool wide = chars16 > 0 || pairs > 0;
    if (width == k16 || (width == kAutoWidth && wide)) {
        int64_t units = chars8 + chars16 + 2 * pairs;
        if (units > kMaxLength) zvm::GCHeap::signalObjectTooLarge();
        String* s = createDynamic(gc, nullptr, static_cast<int32_t>(units), k16, false, 0);
        int32_t written =
            Utf::toUtf16(bytes, length, const_cast<char16_t*>(s->chars16()), static_cast<int32_t>(units), strict);
        return written == units ? s : nullptr;
    }
    // Refused before the shared strings apply: "\xE2\x82\xAC" at width 0 is no empty string.
    if (wide) return nullptr;
    int32_t count = static_cast<int32_t>(chars8);
    if (String* shared = sharedFor(gc, count, first)) return shared;
    if (all7 && staticBuffer) return newStatic(gc, text, length, k8, true);
    String* s = createDynamic(gc, nullptr, count, k8, all7, 0);
    auto* out = const_cast<uint8_t*>(s->chars8());
    int32_t at = 0;
    for (int32_t i = 0; i < length;) {
        uint32_t b = bytes[i];
        uint32_t value = 0;
        if (b >= 0x80 && Utf::decodeForm(bytes + i, length - i, strict, value) == 2) {
            out[at++] = static_cast<uint8_t>(value);
            i += 2;
        } else {
            out[at++] = static_cast<uint8_t>(b);
            ++i;
        }
    }
    return s;
}

String* String::copyToCore(ZvmCore* core) const {
    if (is8Bit()) return createLatin1(core, reinterpret_cast<const char*>(chars8()), m_length);
    return createUTF16(core, chars16(), m_length, k16);
}

String* String::substring(int32_t start, int32_t end) {
    start = std::clamp(start, 0, m_length);
    end = std::clamp(end, 0, m_length);
    zvm::GC* gc = zvm::GC::GetGC(this);
    if (start >= end) {
        if (String* shared = sharedFor(gc, 0, 0)) return shared;
        return createDynamic(gc, nullptr, 0, k8, true, 0);
    }
    if (end - start == 1) {
        if (String* shared = sharedFor(gc, 1, charAt(start))) return shared;
    }
    if (start == 0 && end == m_length) return this;
    String* master = masterOrSelf();
    uintptr_t offset = (kind() == kDependent ? m_buffer : 0) + (static_cast<uintptr_t>(start) << width());
    return newDependent(master, offset, end - start, master->m_flags & k7BitFlag);
}

String* String::append(String* left, String* right) {
    if (left == nullptr || left->m_length == 0) return right;
    if (right == nullptr) return left;
    return appendChars(left, right, right->charsStart(), right->m_length, right->width());
}

String* String::appendString(String* left, String* right) {
    if (right == nullptr || right->m_length == 0) return left;
    if (left == nullptr) return right;
    return appendChars(left, right, right->charsStart(), right->m_length, right->width());
}

String* String::appendChars(String* left, String* right, const void* chars, int32_t count, int32_t width) {
    if (count <= 0) return left;
    // The characters are read after the allocations below. A caller's temporary (compiled code
    // passes the result of a conversion and keeps it nowhere else) is reached only through these
    // two: held in memory the stack scan reads, so that a collection cannot sweep the string and
    // free its buffer under `chars`.
    String* volatile keepLeft = left;
    String* volatile keepRight = right;
    zvm::GC* gc = zvm::GC::GetGC(left);
    auto charOf = [&](int32_t i) -> uint32_t {
        return width == k8 ? static_cast<const uint8_t*>(chars)[i] : static_cast<const char16_t*>(chars)[i];
    };
    if (left->m_length == 0 && count == 1) {
        if (String* shared = sharedFor(gc, 1, charOf(0))) return shared;
    }
    int64_t combined = int64_t{left->m_length} + count;
    if (combined > kMaxLength) zvm::GCHeap::signalObjectTooLarge();
    String* master = left->masterOrSelf();
    uint32_t room = 0;
    int32_t leftEnd = left->m_length;
    if (!(width == k16 && master->is8Bit()) && master->kind() != kStatic) {
        uint32_t spare = master->spare();
        uint32_t used = master->bufferCapacity() - spare - static_cast<uint32_t>(master->m_length);
        if (left->kind() == kDependent) {
            leftEnd = static_cast<int32_t>(left->m_buffer >> master->width()) + left->m_length;
            if (static_cast<uint32_t>(leftEnd) == static_cast<uint32_t>(master->m_length) + used) room = spare;
        } else if (used == 0) {
            room = spare;
        }
    }
    if (room >= static_cast<uint32_t>(count)) {
        auto* base = reinterpret_cast<uint8_t*>(master->m_buffer);
        if (master->is8Bit()) {
            std::memcpy(base + leftEnd, chars, static_cast<size_t>(count));
        } else if (width == k16) {
            std::memcpy(base + (static_cast<size_t>(leftEnd) << 1), chars, static_cast<size_t>(count) << 1);
        } else {
            auto* out = reinterpret_cast<char16_t*>(base) + leftEnd;
            for (int32_t i = 0; i < count; ++i) out[i] = static_cast<const uint8_t*>(chars)[i];
        }
        master->m_flags -= static_cast<uint32_t>(count) << kSpareShift;
        uintptr_t offset = left->kind() == kDependent ? left->m_buffer : 0;
        return newDependent(master, offset, static_cast<int32_t>(combined), 0);
    }
    int32_t resultWidth = std::max(left->width(), width);
    int64_t capacity = combined < kAppendMinimumCapacity ? kAppendMinimumCapacity : 2 * combined;
    if (capacity > kMaxLength) zvm::GCHeap::signalObjectTooLarge();
    int32_t spare = static_cast<int32_t>(std::min<int64_t>(capacity - combined, kAppendMaxSpare));
    String* s = createDynamic(gc, nullptr, static_cast<int32_t>(combined), resultWidth, false, spare);
    auto* out = reinterpret_cast<uint8_t*>(s->m_buffer);
    const void* leftChars = left->charsStart();
    if (resultWidth == k8) {
        std::memcpy(out, leftChars, static_cast<size_t>(left->m_length));
        std::memcpy(out + left->m_length, chars, static_cast<size_t>(count));
    } else {
        auto* units = reinterpret_cast<char16_t*>(out);
        if (left->is8Bit()) {
            for (int32_t i = 0; i < left->m_length; ++i) units[i] = static_cast<const uint8_t*>(leftChars)[i];
        } else {
            std::memcpy(units, leftChars, static_cast<size_t>(left->m_length) << 1);
        }
        units += left->m_length;
        if (width == k8) {
            for (int32_t i = 0; i < count; ++i) units[i] = static_cast<const uint8_t*>(chars)[i];
        } else {
            std::memcpy(units, chars, static_cast<size_t>(count) << 1);
        }
    }
    // Both slots stay in memory until here.
    asm volatile("" : : "m"(keepLeft), "m"(keepRight) : "memory");
    return s;
}

uint32_t String::hashCode() const { return is8Bit() ? hashChars(chars8(), m_length) : hashChars(chars16(), m_length); }

uint32_t String::hashLatin1(const char* bytes, int32_t count) {
    return hashChars(reinterpret_cast<const uint8_t*>(bytes), count);
}

uint32_t String::hashUTF16(const char16_t* units, int32_t count) { return hashChars(units, count); }

uint32_t String::hashUint(uint32_t value) {
    char digits[10];
    int32_t n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    uint32_t h = 0;
    while (n > 0) h = foldHash(h, static_cast<uint8_t>(digits[--n]));
    return h;
}

bool String::parseIndex(uint32_t& value) {
    if ((m_flags & kNotIndexFlag) != 0) return false;
    if ((m_flags & (kIntCachedFlag | kIndexCachedFlag)) != 0) {
        value = static_cast<uint32_t>(m_extra);
        return true;
    }
    uint64_t v = 0;
    bool ok = is8Bit() ? canonicalDigits(chars8(), m_length, v) : canonicalDigits(chars16(), m_length, v);
    if (!ok || v >= 0xFFFFFFFFu) {
        m_flags |= kNotIntFlag | kNotIndexFlag;
        return false;
    }
    value = static_cast<uint32_t>(v);
    if ((value & 0xF0000000u) != 0) m_flags |= kNotIntFlag;
    if (kind() != kDependent) {
        m_extra = value;
        m_flags |= kIndexCachedFlag;
    }
    return true;
}

Atom String::getIntAtom() {
    if ((m_flags & kNotIntFlag) != 0) return 0;
    if ((m_flags & kIntCachedFlag) != 0) return intToAtomFast(static_cast<int64_t>(m_extra));
    uint64_t v = 0;
    bool ok = is8Bit() ? canonicalDigits(chars8(), m_length, v) : canonicalDigits(chars16(), m_length, v);
    if (!ok || v > kMaxIntAtomValue) {
        m_flags |= kNotIntFlag;
        return 0;
    }
    if (kind() != kDependent) {
        m_extra = static_cast<uintptr_t>(v);
        m_flags |= kIntCachedFlag;
    }
    return intToAtomFast(static_cast<int64_t>(v));
}

void String::becomeDynamicCopy() {
    zvm::GC* gc = zvm::GC::GetGC(this);
    size_t bytes = static_cast<size_t>(m_length) << width();
    void* buffer = gc->alloc(bytes, 0);
    std::memcpy(buffer, charsStart(), bytes);
    bool wasDependent = kind() == kDependent;
    uint32_t capacity = zvm::GCBlockHeaderBase::of(buffer)->size >> width();
    uint32_t spare = std::min<uint32_t>(capacity - static_cast<uint32_t>(m_length), kMaxSpare);
    setBuffer(buffer);
    // The cached integer (if any) stays valid; a former master pointer goes.
    uint32_t keep = m_flags & (kWidthBit | k7BitFlag | kInternedFlag | kNotIntFlag | kNotIndexFlag);
    if (!wasDependent) keep |= m_flags & (kIntCachedFlag | kIndexCachedFlag);
    m_flags = keep | (kDynamic << kKindShift) | (spare << kSpareShift);
    if (wasDependent) zvm::GC::clearRCSlot(reinterpret_cast<void**>(&m_extra));
}

void String::makeDynamicIfInRange(const void* rangeStart, size_t rangeBytes) {
    if (kind() == kDependent) {
        becomeDynamicCopy();
    } else if (kind() == kStatic) {
        auto start = reinterpret_cast<uintptr_t>(rangeStart);
        if (m_buffer >= start && m_buffer - start < rangeBytes) becomeDynamicCopy();
    }
}

void String::detachFromMaster() {
    if (kind() != kDependent) return;
    if (m_length < master()->m_length - (kDetachSlackBytes >> width())) becomeDynamicCopy();
}
