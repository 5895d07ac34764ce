// TextBlock's native side: the text store prepared from the content, shaped once per preparation,
// and the composition of each line from where the previous one ended. Every use of the text
// library holds its busy token; natives report library failures as error ids that the script
// raises, so no C++ object lives across a script error here.
#include "zvmglue/text/TextBlockGlue.h"

#include <algorithm>
#include <cmath>

#include "core/CorePlayer/CorePlayer.h"
#include "core/Skelv_Support/SkelvSupport.h"
#include "core/Skelv_Support/TextSupport.h"
#include "modules/text/Skelv.h"
#include "modules/text/SkelvBaseline.h"
#include "modules/text/SkelvBidi.h"
#include "modules/text/SkelvFixed.h"
#include "modules/text/SkelvFont.h"
#include "modules/text/SkelvItemize.h"
#include "modules/text/SkelvJustifier.h"
#include "modules/text/SkelvLocale.h"
#include "modules/text/SkelvRun.h"
#include "modules/text/SkelvUnicode.h"
#include "vm/core/String.h"
#include "vm/core/StringUtf8Buffer.h"
#include "vm/core/Toplevel.h"
#include "vm/core/ZvmCore.h"
#include "zvmglue/host/PlayerToplevel.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/text/ElementFormatGlue.h"
#include "zvmglue/text/SoftHyphenBreaker.h"
#include "zvmglue/text/TextLineGlue.h"
#include "zvmglueNatives.h"

namespace {

constexpr int32_t kFixedOne = TextLineObject::kFixedOne;
constexpr int32_t kDefaultFontSize = 12;
// The character that stands for an inline graphic, and the store's kind of such a character.
constexpr char16_t kGraphicCharacter = 0xFDEF;
constexpr int32_t kGraphicKind = 7;
// A run of characters nested in the store, and the last kind of a plain character.
constexpr int32_t kNestedKind = 4;
constexpr int32_t kLastTextKind = 3;
constexpr int32_t kMaxNesting = 32;
constexpr int32_t kRotationMask = 3;
constexpr int32_t kIdeographicTop = 0, kIdeographicCenter = 1, kIdeographicBottom = 2;
// Stored baselines and typographic cases of an element format.
constexpr int32_t kUseDominantBaseline = 6;
constexpr uint8_t kRomanBaseline = 3;
// The compatibility switch under which a graphic element without a display object takes room.
constexpr int32_t kEmptyGraphicsBit = 2;
// The compatibility switch under which characters drawn with symbol fonts take the codes those
// fonts map.
constexpr int32_t kSymbolFontsBit = 16;
// The break state of a boundary where no line may end.
constexpr uint64_t kSkelvNoBreak = 1;
constexpr int32_t kLastStoredCase = 3;      // default, title, caps, smallCaps: kept per character
constexpr int32_t kFirstTransformCase = 4;  // uppercase, lowercase, capsAndSmallCaps: mapped
constexpr int32_t kLastTransformCase = 6;

// The busy token for the length of a scope.
class TextLibraryHold {
public:
    TextLibraryHold() : m_support(GetTextSupport()) { m_held = m_support.Acquire(false); }
    ~TextLibraryHold() { m_support.Release(&m_held); }
    TextLibraryHold(const TextLibraryHold&) = delete;
    TextLibraryHold& operator=(const TextLibraryHold&) = delete;
    SkelvSupport& support() { return m_support; }

private:
    SkelvSupport& m_support;
    bool m_held = false;
};

// A script Number of pixels in 1/2048 px: int(x * 2048 + 0.5), truncated, clamped to 32 bits.
int32_t ToFixed(double pixels) {
    const double v = pixels * kFixedOne + 0.5;
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return 2147483647;
    if (v <= -2147483648.0) return -2147483647 - 1;
    return static_cast<int32_t>(v);
}

std::u16string Units(String* s) {
    std::u16string out(static_cast<size_t>(s != nullptr ? s->length() : 0), u'\0');
    for (size_t i = 0; i < out.size(); ++i) out[i] = s->charAt(static_cast<int32_t>(i));
    return out;
}

// Whether every surrogate of the text is half of a pair.
bool SurrogatesPaired(const std::u16string& text) {
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return false;
        }
    }
    return true;
}

TextBlockObject* Block(ScriptObject* self) { return reinterpret_cast<TextBlockObject*>(self); }

}  // namespace

TextBlockObject::TextBlockObject(VTable* vtable, ZvmObject* delegate) : ZvmObject(vtable, delegate) {}

TextBlockObject::~TextBlockObject() { Destroy(); }

void TextBlockObject::Destroy() {
    if (m_run == nullptr && m_justifier == nullptr) return;
    // A store of a support that is gone went with it.
    if (TextSupportGeneration() == m_generation) {
        TextLibraryHold hold;
        if (m_run != nullptr) SkelvRun_Destroy(m_run);
        if (m_justifier != nullptr) SkelvJustifier_Destroy(m_justifier);
    }
    m_run = nullptr;
    m_justifier = nullptr;
    m_shapedLength = 0;
}

void TextBlockObject::Release() {
    Destroy();
    m_raw.clear();
    m_characters.clear();
    m_graphicAt.clear();
    m_haveJoint = false;
    m_hasSoftHyphens = false;
}

int32_t TextBlockObject::ErrorOfRun() {
    const int32_t code = m_run != nullptr ? SkelvRun_GetError(m_run) : 0;
    return code == 0 ? 0 : SkelvSupport::ScriptErrorFor(code);
}

int32_t TextBlockObject::Begin(int32_t bidiLevel, ElementFormatObject* ends) {
    Release();
    m_bidiLevel = std::max(bidiLevel, 0);
    m_haveParagraphJoint = ends != nullptr;
    if (ends != nullptr) m_paragraphJoint = CharacterFormatOf(ends, nullptr).joint;
    TextLibraryHold hold;
    m_generation = TextSupportGeneration();
    SkelvError error = 0;
    m_run = SkelvRun_Create(hold.support().hostOps(), &error, std::max(bidiLevel, 0));
    if (m_run == nullptr || error != 0) {
        if (m_run != nullptr) SkelvRun_Destroy(m_run);
        m_run = nullptr;
        return SkelvSupport::ScriptErrorFor(error != 0 ? error : 1);
    }
    return 0;
}

int32_t TextBlockObject::AppendText(const std::u16string& text, ElementFormatObject* format, int32_t sourceBase,
                                    ElementFormatObject* joint) {
    if (m_run == nullptr || m_generation != TextSupportGeneration()) return kTextEngineError;
    if (text.empty()) return 0;
    if (!SurrogatesPaired(text)) return kUnpairedSurrogateError;
    if (m_raw.size() < size_t(sourceBase)) m_raw.resize(size_t(sourceBase), u'\0');
    m_raw.replace(size_t(sourceBase), text.size(), text);
    TextLibraryHold hold;
    SkelvError error = 0;
    SkelvFont* font = ResolveTextEngineFont(format->fontDescription(), &error);
    if (font == nullptr) return SkelvSupport::ScriptErrorFor(error != 0 ? error : 1);
    const TextCharacterFormat character = CharacterFormatOf(format, font);
    const int32_t first = SkelvRun_GetCount(m_run);
    SkelvRun_AppendText(m_run, reinterpret_cast<const uint16_t*>(text.data()), 0, int32_t(text.size()), SkelvUtf16_Next,
                        sourceBase);
    if (const int32_t failed = ErrorOfRun()) return failed;
    const int32_t count = SkelvRun_GetCount(m_run);
    const TextCharacterFormat::Joint entry = EntryJoint(first, character.joint, joint);
    for (int32_t i = first; i < count; ++i) {
        if (!ApplyTextCharacterFormat(m_run, i, character)) return RunFailure();
        const TextCharacterFormat::Joint& at = i == first ? entry : character.joint;
        SetTextJoint(m_run, i, at);
        Remember(SourceIndexAt(i), character, at, false);
    }
    m_lastJoint = character.joint;
    m_haveJoint = true;
    // The case transforms change the characters themselves; the copies keep their attributes.
    if (character.caseTransform != 0) SkelvRun_MapCase(m_run, first, count, character.caseTransform);
    if (text.find(SoftHyphenBreaker::kSoftHyphen) != std::u16string::npos) m_hasSoftHyphens = true;
    return ErrorOfRun();
}

TextCharacterFormat::Joint TextBlockObject::EntryJoint(int32_t first, const TextCharacterFormat::Joint& own,
                                                       ElementFormatObject* shared) const {
    // The paragraph's first position takes the root group's values when it has a format.
    if (first == 0) return m_haveParagraphJoint ? m_paragraphJoint : own;
    // Between two elements: the values of the group they share, else the previous element's.
    return shared != nullptr ? CharacterFormatOf(shared, nullptr).joint : m_lastJoint;
}

int32_t TextBlockObject::RunFailure() { return ErrorOfRun() != 0 ? ErrorOfRun() : SkelvSupport::ScriptErrorFor(1); }

void TextBlockObject::Remember(int32_t rawIndex, const TextCharacterFormat& character,
                               const TextCharacterFormat::Joint& joint, bool graphic) {
    if (rawIndex < 0) return;
    if (m_characters.size() <= size_t(rawIndex)) {
        m_characters.resize(size_t(rawIndex) + 1);
        m_graphicAt.resize(size_t(rawIndex) + 1, false);
    }
    m_characters[size_t(rawIndex)] = character;
    m_characters[size_t(rawIndex)].joint = joint;
    m_graphicAt[size_t(rawIndex)] = graphic;
}

double TextBlockObject::FormatPixels(const ElementFormatObject* format) {
    return format->fontSize == 0 ? kDefaultFontSize : format->fontSize;
}

TextCharacterFormat TextBlockObject::CharacterFormatOf(ElementFormatObject* format, SkelvFont* font) {
    TextCharacterFormat c;
    c.font = font;
    c.locale = format->ParsedLocale();
    const double pixels = FormatPixels(format);
    c.size = ToFixed(pixels);
    const double alpha = std::clamp(format->alpha, 0.0, 1.0);
    c.colour = (format->color & 0xFFFFFF) | (uint32_t(alpha * 255) << 24);
    if (const FontDescriptionObject* description = format->fontDescription())
        description->RenderSettings(c.renderSettings);
    const int32_t dominant = format->values[ElementFormatObject::kDominantBaseline];
    int32_t alignment = format->values[ElementFormatObject::kAlignmentBaseline];
    if (alignment == kUseDominantBaseline) alignment = dominant;
    c.alignmentBaseline = uint8_t(alignment);
    c.dominantBaseline = uint8_t(dominant);
    c.baselineShift = -ToFixed(format->baselineShift);
    // Tracking is kept per em, so it follows the size the line measures at.
    c.trackingLeft = ToFixed(format->trackingLeft / pixels);
    c.trackingRight = ToFixed(format->trackingRight / pixels);
    const int32_t typographic = format->values[ElementFormatObject::kTypographicCase];
    const uint32_t stored = typographic >= 0 && typographic <= kLastStoredCase ? uint32_t(typographic) : 0;
    c.formatBits = (stored << kSkelvCaseShift) |
                   (uint32_t(format->values[ElementFormatObject::kDigitCase]) << kSkelvDigitCaseShift) |
                   (uint32_t(format->values[ElementFormatObject::kDigitWidth]) << kSkelvDigitWidthShift);
    if (typographic >= kFirstTransformCase && typographic <= kLastTransformCase)
        c.caseTransform = typographic - kLastStoredCase;
    c.rotation = format->values[ElementFormatObject::kTextRotation];
    c.joint = {format->values[ElementFormatObject::kLigatureLevel], format->values[ElementFormatObject::kKerning],
               format->values[ElementFormatObject::kBreakOpportunity]};
    return c;
}

int32_t TextBlockObject::AppendGraphic(double width, double height, ElementFormatObject* format, int32_t sourceBase,
                                       int32_t graphicIndex, ElementFormatObject* joint, int32_t rotation) {
    if (m_run == nullptr || m_generation != TextSupportGeneration() || graphicIndex < 0) return kTextEngineError;
    const char16_t object = kGraphicCharacter;
    if (m_raw.size() < size_t(sourceBase) + 1) m_raw.resize(size_t(sourceBase) + 1, u'\0');
    m_raw[size_t(sourceBase)] = object;
    TextLibraryHold hold;
    SkelvError error = 0;
    auto* box = static_cast<int32_t*>(
        SkelvAlloc(hold.support().hostOps(), &error, 4 * sizeof(int32_t), kSkelvRunGraphicBoxAlloc));
    if (box == nullptr) return SkelvSupport::ScriptErrorFor(error != 0 ? error : 1);
    // The object's box: its width along the line, its height above the baseline.
    box[0] = 0;
    box[1] = ToFixed(width);
    box[2] = 0;
    box[3] = -ToFixed(height);
    const int32_t at = SkelvRun_GetCount(m_run);
    SkelvRun_AppendText(m_run, reinterpret_cast<const uint16_t*>(&object), 0, 1, SkelvUtf16_Next, sourceBase);
    if (const int32_t failed = ErrorOfRun()) {
        SkelvFree(hold.support().hostOps(), box);
        return failed;
    }
    SkelvRunElement& e = m_run->elements[at];
    SkelvRun_SetKind(m_run, at, kGraphicKind);
    e.graphicBox = box;
    // A graphic turns as its element says, not as its format's glyphs would.
    e.flags = (e.flags & ~kSkelvRotationMask) | (uint32_t(rotation & kRotationMask) << kSkelvRotationShift);
    // An object has no font or locale: those places hold its box.
    TextCharacterFormat character = CharacterFormatOf(format, nullptr);
    character.formatBits = 0;
    e.size = character.size;
    // The walk hands the record back: its client names the graphic, counted from 1; its alpha is
    // the graphic's.
    e.render.client = reinterpret_cast<void*>(intptr_t(graphicIndex) + 1);
    e.render.colour = character.colour;
    const TextCharacterFormat::Joint entry = EntryJoint(at, character.joint, joint);
    SetTextJoint(m_run, at, entry);
    Remember(sourceBase, character, entry, true);
    m_lastJoint = character.joint;
    m_haveJoint = true;
    if (character.baselineShift != 0 || character.alignmentBaseline != kRomanBaseline ||
        character.dominantBaseline != kRomanBaseline) {
        SkelvElementExtra* extra = SkelvRun_WritableExtra(m_run, at);
        if (extra == nullptr) return RunFailure();
        extra->baselineShift = character.baselineShift;
        extra->alignmentBaseline = character.alignmentBaseline;
        extra->dominantBaseline = character.dominantBaseline;
    }
    return 0;
}

int32_t TextBlockObject::Shape(const JustifierSettings& settings, const TextRunAnalysis& analysis) {
    if (m_run == nullptr || m_generation != TextSupportGeneration()) return kTextEngineError;
    TextLibraryHold hold;
    SkelvError error = 0;
    if (m_justifier != nullptr) SkelvJustifier_Destroy(m_justifier);
    const SkelvLocale* locale = SkelvLocale::Parse(settings.locale.data(), int32_t(settings.locale.size()));
    if (settings.eastAsian) {
        m_justifier = SkelvJustifier_CreateEastAsian(hold.support().hostOps(), &error, locale);
        if (m_justifier != nullptr) {
            SkelvJustifier_SetStyle(m_justifier, settings.style);
            SkelvJustifier_SetTrailingSpaceHangs(m_justifier, settings.trailingSpacesHang ? 1 : 0);
        }
    } else {
        m_justifier = SkelvJustifier_CreateSpace(hold.support().hostOps(), &error, locale);
        if (m_justifier != nullptr) {
            SkelvJustifier_SetRule(m_justifier, 1, ToFixed(settings.minimumSpacing), ToFixed(settings.optimumSpacing),
                                   ToFixed(settings.maximumSpacing));
            if (settings.letterSpacing) SkelvJustifier_SetLetterSpacing(m_justifier, 0, 0, kFixedOne);
        }
    }
    if (m_justifier == nullptr || error != 0) return SkelvSupport::ScriptErrorFor(error != 0 ? error : 1);
    SkelvJustifier_SetMode(m_justifier, settings.lineJustification);
    const int32_t count = SkelvRun_GetCount(m_run);
    // The paragraph's end takes the root group's values when it has a format, else the last
    // element's.
    if (m_haveParagraphJoint)
        SetTextJoint(m_run, count, m_paragraphJoint);
    else if (m_haveJoint)
        SetTextJoint(m_run, count, m_lastJoint);
    m_analysis = analysis;
    AnalyzeTextRun(m_run, m_analysis);
    // A soft hyphen is no break of its own: a line ends there only through the breaker, which
    // shows the hyphen.
    for (int32_t i = 0; m_hasSoftHyphens && i < count; ++i) {
        if (m_run->elements[i].code != SoftHyphenBreaker::kSoftHyphen) continue;
        uint64_t& word = m_run->boundaries[i + 1];
        word = (word & ~(uint64_t(3) << kSkelvBreakShift)) | (kSkelvNoBreak << kSkelvBreakShift);
    }
    SkelvLine_Classify(m_run, 0, count, m_justifier);
    // A character the element's font lacks is looked for in the installed fallback fonts.
    m_shapedLength = count > 0 ? SkelvRun_Shape(m_run, 0, count, hold.support().fallbackTable(), 0) : 0;
    return ErrorOfRun();
}

bool TextBlockObject::LargestFont(const SkelvRun* run, int32_t first, int32_t end, SkelvFont** font, int32_t* size,
                                  int32_t depth) {
    for (int32_t i = first; i < end; ++i) {
        const SkelvRunElement& e = run->elements[i];
        const int32_t kind = SkelvRun_GetKind(run, i);
        if (kind == kGraphicKind) continue;
        if (kind == kNestedKind) {
            if (e.nested != nullptr && depth < kMaxNesting &&
                !LargestFont(e.nested, 0, e.nested->count, font, size, depth + 1))
                return false;
            continue;
        }
        if (kind > kLastTextKind) return false;
        if (e.font != nullptr && e.size > *size) {
            *font = e.font;
            *size = e.size;
        }
    }
    return true;
}

int32_t TextBlockObject::RangeBaselines(int32_t first, int32_t end, FontDescriptionObject* baselineFont,
                                        int32_t baselineFontSize, int32_t baselineZero, bool vertical, int32_t out[8]) {
    std::fill(out, out + 8, 0);
    SkelvFont* font = nullptr;
    int32_t size = 0;
    SkelvError error = 0;
    if (baselineFont != nullptr) {
        font = ResolveTextEngineFont(baselineFont, &error);
        size = baselineFontSize;
    } else if (!LargestFont(m_run, first, end, &font, &size, 0)) {
        return kTextEngineError;
    }
    if (font == nullptr) return 0;
    error = 0;
    SkelvFont_ScaledBaselines(&error, font, size, baselineZero, vertical ? 1 : 0, out);
    if (error != 0) return SkelvSupport::ScriptErrorFor(error);
    const bool ideographic = baselineZero >= 0 && baselineZero <= 2;
    out[6] = out[ideographic ? kSkelvBaselineTop : kSkelvBaselineAscent];
    out[7] = out[ideographic ? kSkelvBaselineBottom : kSkelvBaselineDescent];
    return 0;
}

int32_t TextBlockObject::storeLength() const { return m_run != nullptr ? SkelvRun_GetCount(m_run) : 0; }

int32_t TextBlockObject::Nest(int32_t first, int32_t rotation, FontDescriptionObject* baselineFont,
                              int32_t baselineFontSize, int32_t baselineZero) {
    if (m_run == nullptr || m_generation != TextSupportGeneration()) return kTextEngineError;
    const int32_t end = SkelvRun_GetCount(m_run);
    if (first < 0 || first >= end || (rotation & kRotationMask) == 0) return 0;
    TextLibraryHold hold;
    int32_t metrics[8];
    if (const int32_t failed = RangeBaselines(first, end, baselineFont, baselineFontSize, baselineZero, false, metrics))
        return failed;
    // Each inline graphic, turned as it stands and hung by its dominant baseline, may reach past
    // the text's ascent or descent.
    for (int32_t i = first; i < end; ++i) {
        const SkelvRunElement& e = m_run->elements[i];
        if (SkelvRun_GetKind(m_run, i) != kGraphicKind || e.graphicBox == nullptr) continue;
        int32_t left = e.graphicBox[0], right = e.graphicBox[1], lower = e.graphicBox[2], upper = e.graphicBox[3];
        SkelvRotation_RotateBox(SkelvRun_GetRotation(m_run, i), &left, &right, &lower, &upper);
        const SkelvElementExtra* extra = SkelvRun_GetExtra(m_run, i);
        const int32_t dominant = extra->dominantBaseline;
        const int32_t offset = dominant == kIdeographicTop                                    ? -lower
                               : dominant == kIdeographicCenter                               ? -(lower + upper) / 2
                               : dominant == kIdeographicBottom || dominant == kRomanBaseline ? -upper
                                                                                              : 0;
        const int32_t alignment = extra->alignmentBaseline < 6 ? metrics[extra->alignmentBaseline] : 0;
        const int32_t shift = offset + extra->baselineShift + alignment;
        metrics[6] = std::max(metrics[6], std::max(lower, upper) + shift);
        metrics[7] = std::min(metrics[7], std::min(lower, upper) + shift);
    }
    SkelvError error = 0;
    auto* box = static_cast<int32_t*>(
        SkelvAlloc(hold.support().hostOps(), &error, 8 * sizeof(int32_t), kSkelvRunNestedBoundsAlloc));
    if (box == nullptr) return SkelvSupport::ScriptErrorFor(error != 0 ? error : 1);
    std::copy(metrics, metrics + 8, box);
    SkelvRun_Group(m_run, first, end);
    if (const int32_t failed = ErrorOfRun()) {
        SkelvFree(hold.support().hostOps(), box);
        return failed;
    }
    SkelvRunElement& group = m_run->elements[first];
    group.flags = (group.flags & ~kSkelvRotationMask) | (uint32_t(rotation & kRotationMask) << kSkelvRotationShift);
    group.box = box;
    return 0;
}

int32_t TextBlockObject::SourceIndexAt(int32_t position) const {
    if (m_run == nullptr || position < 0) return 0;
    if (position >= SkelvRun_GetCount(m_run)) return int32_t(m_raw.size());
    return int32_t(m_run->boundaries[position] & kSkelvSourceMask);
}

int32_t TextBlockObject::FindBoundary(int32_t rawIndex, bool forward, bool word) {
    if (m_run == nullptr || m_generation != TextSupportGeneration()) return -1;
    TextLibraryHold hold;
    return forward ? SkelvRun_NextBoundary(m_run, rawIndex, word ? 1 : 0)
                   : SkelvRun_PreviousBoundary(m_run, rawIndex, word ? 1 : 0);
}

int32_t TextBlockObject::FindTabStop(SkelvTabProvider* provider, int32_t position, SkelvTabStop* result) {
    auto* link = reinterpret_cast<TabLink*>(provider);
    for (const TabStop& stop : link->block->m_tabStops) {
        const int32_t at = stop.position - link->lineOffset;
        if (at > position) {
            result->position = at;
            result->alignment = stop.kind;
            result->token = reinterpret_cast<const uint16_t*>(stop.token.data());
            result->tokenLength = int32_t(stop.token.size());
            return 1;
        }
    }
    // The default grid, measured from the block's origin.
    const double offset = double(link->lineOffset) / kFixedOne;
    const double pixels = std::floor((double(position) / kFixedOne + offset) / kDefaultTabPixels) * kDefaultTabPixels +
                          kDefaultTabPixels - offset;
    result->position = ToFixed(pixels);
    result->alignment = 1;
    result->token = nullptr;
    result->tokenLength = 0;
    return 1;
}

int32_t TextBlockObject::UsesMinimumWidth(SkelvTabProvider*) { return 0; }

int32_t TextBlockObject::MatchesToken(SkelvDecimalMatcher* matcher, int32_t sourceIndex, const uint16_t* token,
                                      int32_t length) {
    auto* link = reinterpret_cast<TabLink*>(reinterpret_cast<char*>(matcher) - offsetof(TabLink, matcher));
    const std::u16string& raw = link->block->m_raw;
    if (sourceIndex < 0 || length < 0 || size_t(sourceIndex) + size_t(length) > raw.size()) return 0;
    for (int32_t i = 0; i < length; ++i)
        if (raw[size_t(sourceIndex + i)] != token[i]) return 0;
    return 1;
}

bool TextBlockObject::BreakLine(int32_t begin, int32_t width, bool fitFirstAtom, int32_t lineOffset,
                                SkelvLineResult* result) {
    TextLibraryHold hold;
    TabLink link{};
    link.provider.FindTabStop = &FindTabStop;
    link.provider.UsesMinimumWidth = &UsesMinimumWidth;
    link.matcher.Matches = &MatchesToken;
    link.block = this;
    link.lineOffset = lineOffset;
    // Only a block whose text holds a soft hyphen offers hyphenation points.
    SoftHyphenBreaker breaker(m_raw, m_characters, m_graphicAt, hold.support().hostOps(), m_justifier, m_bidiLevel,
                              m_analysis);
    // A hyphenated word stays in the store as the line took it: the store's end moves with it.
    const int32_t end = SkelvLine_Compose(m_run, begin, m_shapedLength, width, fitFirstAtom ? 1 : 0, 0, m_justifier,
                                          &link.provider, &link.matcher, m_hasSoftHyphens ? &breaker : nullptr, result);
    if ((m_lastError = ErrorOfRun()) != 0) return false;
    m_shapedLength = end;
    return true;
}

int32_t TextBlockObject::Rebreak(int32_t begin, int32_t width, bool fitFirstAtom, int32_t lineOffset) {
    m_lastError = 0;
    if (m_run == nullptr || m_justifier == nullptr || begin < 0 || begin >= m_shapedLength) return begin;
    if (m_generation != TextSupportGeneration()) {
        m_lastError = kTextEngineError;
        return -2;
    }
    SkelvLineResult result{};
    return BreakLine(begin, width, fitFirstAtom, lineOffset, &result) ? result.lineEnd : -2;
}

int32_t TextBlockObject::ComposeLine(TextLineObject* line, int32_t begin, int32_t width, bool fitFirstAtom,
                                     int32_t lineOffset, int32_t baselineZero, FontDescriptionObject* baselineFont,
                                     int32_t baselineFontSize) {
    m_lastError = 0;
    m_emergency = false;
    m_endsAtBreak = false;
    if (m_run == nullptr || m_justifier == nullptr || begin < 0 || begin >= m_shapedLength) return -1;
    if (m_generation != TextSupportGeneration()) {
        m_lastError = kTextEngineError;
        return -2;
    }
    SkelvLineResult result{};
    if (!BreakLine(begin, width, fitFirstAtom, lineOffset, &result)) return -2;
    if (result.lineEnd <= begin) return -1;
    const int32_t breakState = SkelvLine_GetBreakState(m_run, result.lineEnd);
    m_emergency = breakState == 1;
    m_endsAtBreak = breakState != 0;
    TextLibraryHold hold;

    // The baselines of the block's baseline font, else of the line's largest font, from the block's
    // baseline zero; across the line when it is turned a quarter.
    TextLineObject::Metrics metrics;
    int32_t baselines[8] = {};
    if ((m_lastError = RangeBaselines(begin, result.lineEnd, baselineFont, baselineFontSize, baselineZero,
                                      (m_analysis.lineRotation & 1) != 0, baselines)) != 0)
        return -2;
    std::copy(baselines, baselines + 6, metrics.baselines);
    metrics.ascent = baselines[6];
    metrics.descent = baselines[7];
    metrics.rotation = m_analysis.lineRotation;
    SkelvRun_AlignBaselines(m_run, begin, result.lineEnd, metrics.baselines);
    metrics.width = result.justifiedWidth;
    metrics.unjustifiedWidth = result.width;
    metrics.hasTabs = false;
    for (int32_t i = SourceIndexAt(begin); i < SourceIndexAt(result.lineEnd) && size_t(i) < m_raw.size(); ++i)
        if (m_raw[size_t(i)] == u'\t') metrics.hasTabs = true;
    if (!line->Compose(m_run, begin, result.end, result.lineEnd, metrics)) {
        m_lastError = ErrorOfRun() != 0 ? ErrorOfRun() : kTextEngineError;
        return -2;
    }
    return result.lineEnd;
}

TextBlockClass::TextBlockClass(VTable* cvtable) : ClassClosure(cvtable, &createInstanceProc) {
    createPrototypeObject();
}
ClassClosure* TextBlockClass::create(VTable* cvtable) { return createNative<TextBlockClass>(cvtable); }
ZvmObject* TextBlockClass::createInstanceProc(ClassClosure* cls) { return newNativeInstance<TextBlockObject>(cls); }

namespace zvmglue {

namespace {
// From this content version a replacement composes the block again from its first line.
constexpr int32_t kReplaceFromFirstLineVersion = 26;
}  // namespace

bool TextElement__replacesFromFirstLine(ZvmCore* core, ScriptObject*) {
    CorePlayer* player = PlayerCoreOf(core)->player();
    return player != nullptr && player->GetCurrentDwzVersion() >= kReplaceFromFirstLineVersion;
}

void TextBlock__reportUncaught(ZvmCore* core, ScriptObject*, ThunkAtom error) {
    PlayerCoreOf(core)->ReportUncaughtErrorInContext(static_cast<Atom>(error));
}

int32_t TextBlock__begin(ZvmCore*, ScriptObject* self, int32_t bidiLevel, ScriptObject* ends) {
    return Block(self)->Begin(bidiLevel, ElementFormatObject::FromObject(reinterpret_cast<ZvmObject*>(ends)));
}

int32_t TextBlock__appendText(ZvmCore*, ScriptObject* self, String* text, ScriptObject* format, int32_t sourceBase,
                              ScriptObject* joint) {
    ElementFormatObject* f = ElementFormatObject::FromObject(reinterpret_cast<ZvmObject*>(format));
    if (f == nullptr || sourceBase < 0) return TextBlockObject::kTextEngineError;
    return Block(self)->AppendText(Units(text), f, sourceBase,
                                   ElementFormatObject::FromObject(reinterpret_cast<ZvmObject*>(joint)));
}

int32_t TextBlock__appendGraphic(ZvmCore*, ScriptObject* self, double width, double height, ScriptObject* format,
                                 int32_t sourceBase, int32_t graphicIndex, ScriptObject* joint, int32_t rotation) {
    ElementFormatObject* f = ElementFormatObject::FromObject(reinterpret_cast<ZvmObject*>(format));
    if (f == nullptr || sourceBase < 0) return TextBlockObject::kTextEngineError;
    return Block(self)->AppendGraphic(width, height, f, sourceBase, graphicIndex,
                                      ElementFormatObject::FromObject(reinterpret_cast<ZvmObject*>(joint)), rotation);
}

int32_t TextBlock__shape(ZvmCore* core, ScriptObject* self, String* locale, int32_t lineJustification, bool eastAsian,
                         int32_t style, bool trailingSpacesHang, bool letterSpacing, double minimum, double optimum,
                         double maximum, int32_t lineRotation) {
    TextBlockObject::JustifierSettings settings;
    if (locale != nullptr) {
        StringUtf8Buffer utf8(locale);
        settings.locale.assign(utf8.c_str(), size_t(utf8.length()));
    }
    settings.lineJustification = std::clamp(lineJustification, 0, 3);
    settings.eastAsian = eastAsian;
    settings.style = style;
    settings.trailingSpacesHang = trailingSpacesHang;
    settings.letterSpacing = letterSpacing;
    settings.minimumSpacing = minimum;
    settings.optimumSpacing = optimum;
    settings.maximumSpacing = maximum;
    TextRunAnalysis analysis;
    analysis.remapSymbols =
        static_cast<const PlayerCompatFlags&>(core->currentBugCompatibility()).hasPlayerBit(kSymbolFontsBit);
    analysis.lineRotation = lineRotation & kRotationMask;
    return Block(self)->Shape(settings, analysis);
}

int32_t TextBlock__storeLength(ZvmCore*, ScriptObject* self) { return Block(self)->storeLength(); }

int32_t TextBlock__nest(ZvmCore*, ScriptObject* self, int32_t first, int32_t rotation, ScriptObject* baselineFont,
                        double baselineFontSize, int32_t baselineZero) {
    return Block(self)->Nest(first, rotation,
                             FontDescriptionObject::FromObject(reinterpret_cast<ZvmObject*>(baselineFont)),
                             ToFixed(baselineFontSize), baselineZero);
}

int32_t TextBlock__length(ZvmCore*, ScriptObject* self) { return Block(self)->shapedLength(); }

// A new line, or the one given, composed from `begin`: the end position, -1 when nothing fits,
// -2 with a library error (`_lastError`).
int32_t TextBlock__compose(ZvmCore*, ScriptObject* self, ScriptObject* lineObject, int32_t begin, double width,
                           bool fitFirstAtom, double lineOffset, int32_t baselineZero, ScriptObject* baselineFont,
                           double baselineFontSize) {
    TextLineObject* line = TextLineObject::FromObject(reinterpret_cast<ZvmObject*>(lineObject));
    if (line == nullptr) return -1;
    return Block(self)->ComposeLine(line, begin, ToFixed(width), fitFirstAtom, ToFixed(lineOffset), baselineZero,
                                    FontDescriptionObject::FromObject(reinterpret_cast<ZvmObject*>(baselineFont)),
                                    ToFixed(baselineFontSize));
}

ScriptObject* TextBlock__newLine(ZvmCore* core, ScriptObject*) {
    TextLineObject* line = TextLineClass::Make(core);
    if (line == nullptr)
        PlayerCoreOf(core)->toplevel()->throwErrorOfClass(Toplevel::kErrorClassIndex,
                                                          TextBlockObject::kTextEngineError);
    return reinterpret_cast<ScriptObject*>(line);
}

void TextBlock__clearLine(ZvmCore*, ScriptObject*, ScriptObject* lineObject) {
    if (TextLineObject* line = TextLineObject::FromObject(reinterpret_cast<ZvmObject*>(lineObject))) line->Clear();
}

int32_t TextBlock__lastError(ZvmCore*, ScriptObject* self) { return Block(self)->lastError(); }
bool TextBlock__lastLineEmergency(ZvmCore*, ScriptObject* self) { return Block(self)->lastLineEmergency(); }
bool TextBlock__lastLineEndsAtBreak(ZvmCore*, ScriptObject* self) { return Block(self)->lastLineEndsAtBreak(); }
int32_t TextBlock__rebreak(ZvmCore*, ScriptObject* self, int32_t begin, double width, bool fitFirstAtom,
                           double lineOffset) {
    return Block(self)->Rebreak(begin, ToFixed(width), fitFirstAtom, ToFixed(lineOffset));
}
int32_t TextBlock__sourceIndex(ZvmCore*, ScriptObject* self, int32_t position) {
    return Block(self)->SourceIndexAt(position);
}
int32_t TextBlock__boundary(ZvmCore*, ScriptObject* self, int32_t rawIndex, bool forward, bool word) {
    return Block(self)->FindBoundary(rawIndex, forward, word);
}
void TextBlock__release(ZvmCore*, ScriptObject* self) { Block(self)->Release(); }

// Whether a graphic element without a display object still takes its box in the line, by the
// calling content's compatibility switch.
bool TextBlock__emptyGraphicsTakeRoom(ZvmCore* core, ScriptObject*) {
    return static_cast<const PlayerCompatFlags&>(core->currentBugCompatibility()).hasPlayerBit(kEmptyGraphicsBit);
}

void TextBlock__clearTabs(ZvmCore*, ScriptObject* self) { Block(self)->tabStops().clear(); }
void TextBlock__addTab(ZvmCore*, ScriptObject* self, double position, int32_t kind, String* token) {
    Block(self)->tabStops().push_back({ToFixed(position), kind, Units(token)});
}

}  // namespace zvmglue
