#pragma once
// TextBlock's native side: the text store a block's content is prepared into (the text library's
// run of characters with their fonts, sizes and colours, analysed, classified and shaped once),
// the justifier it is shaped with, the tab stops, and the composition of one line from a position
// (a word that overflows breaks at a soft hyphen it holds).
// The content tree, the line chain and validity are script state (textblock.zs).

#include <cstdint>
#include <string>
#include <vector>

#include "modules/text/SkelvLine.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/ZvmObject.h"
#include "zvmglue/text/TextCharacterFormat.h"
#include "zvmglue/text/TextRunAnalysis.h"

struct SkelvFont;
struct SkelvJustifier;
struct SkelvRun;
class ElementFormatObject;
class FontDescriptionObject;
class TextLineObject;

class TextBlockObject final : public ZvmObject {
public:
    // Script error ids of the preparation.
    static constexpr int32_t kUnpairedSurrogateError = 2192;
    static constexpr int32_t kTextEngineError = 2161;
    // Default tab stops every 48 px from the block's origin.
    static constexpr int32_t kDefaultTabPixels = 48;

    TextBlockObject(VTable* vtable, ZvmObject* delegate);
    ~TextBlockObject() override;

    // A new empty store at the paragraph level; 0 or a script error id.
    // The paragraph's first and last joints take the values of `ends` when it is given.
    int32_t Begin(int32_t bidiLevel, ElementFormatObject* ends = nullptr);
    // The UTF-16 text appended with its source indices from sourceBase, in the format's font, size
    // and colour; 0 or a script error id (an unpaired surrogate is 2192).
    // The joint before it takes the values of `joint`, the group it shares with the element before
    // it, when given; else the previous element's.
    int32_t AppendText(const std::u16string& text, ElementFormatObject* format, int32_t sourceBase,
                       ElementFormatObject* joint = nullptr);
    // One object character for an inline graphic of the size (px), raised on the baseline and
    // turned by `rotation` quarter turns; the line's walk names it by graphicIndex. 0 or a script
    // error id.
    int32_t AppendGraphic(double width, double height, ElementFormatObject* format, int32_t sourceBase,
                          int32_t graphicIndex, ElementFormatObject* joint = nullptr, int32_t rotation = 0);
    // The characters appended from store position `first` on become one run turned by `rotation`
    // (quarter turns) within the line, measured on its own baselines (those of baselineFont at
    // baselineFontSize when it is given, else of its largest font) and widened to hold its inline
    // graphics. 0 or a script error id.
    int32_t Nest(int32_t first, int32_t rotation, FontDescriptionObject* baselineFont, int32_t baselineFontSize,
                 int32_t baselineZero);
    int32_t storeLength() const;
    // Analysis, break classes and shaping of the whole store with a justifier of these settings;
    // 0 or a script error id.
    struct JustifierSettings {
        std::string locale;
        int32_t lineJustification = 0;
        bool eastAsian = false;
        int32_t style = 0;
        // East Asian lines: trailing ideographic spaces hang past the line's end.
        bool trailingSpacesHang = true;
        bool letterSpacing = false;
        double minimumSpacing = 0.5, optimumSpacing = 1.0, maximumSpacing = 1.5;
    };
    int32_t Shape(const JustifierSettings& settings, const TextRunAnalysis& analysis);
    // The line from `begin` at `width` (1/2048 px) into `line`; the end of the line, or -1 when
    // nothing fits; -2 with a library error (lastError()).
    // The baselines come from baselineFont at baselineFontSize (1/2048 px) when it is given.
    int32_t ComposeLine(TextLineObject* line, int32_t begin, int32_t width, bool fitFirstAtom, int32_t lineOffset,
                        int32_t baselineZero, FontDescriptionObject* baselineFont, int32_t baselineFontSize);
    // The line from `begin` broken again as it was made, without a line: a word the break
    // hyphenated is in the store again for the lines after it. The end, or -2 with a library
    // error.
    int32_t Rebreak(int32_t begin, int32_t width, bool fitFirstAtom, int32_t lineOffset);
    // The six baselines of [first, end) from baselineZero, then its ascent and descent (1/2048 px,
    // positive up), across the run's rotation when `vertical`; 0 or a script error id.
    int32_t RangeBaselines(int32_t first, int32_t end, FontDescriptionObject* baselineFont, int32_t baselineFontSize,
                           int32_t baselineZero, bool vertical, int32_t out[8]);
    void Release();

    int32_t shapedLength() const { return m_shapedLength; }
    int32_t lastError() const { return m_lastError; }
    bool lastLineEmergency() const { return m_emergency; }
    // Whether the last line ended where the break rules themselves decided (no break of class 0).
    bool lastLineEndsAtBreak() const { return m_endsAtBreak; }
    // The source index of a store position; the raw length at the end.
    int32_t SourceIndexAt(int32_t position) const;
    int32_t FindBoundary(int32_t rawIndex, bool forward, bool word);

    struct TabStop {
        int32_t position;  // 1/2048 px from the block's origin
        int32_t kind;      // 1 start, 2 centre, 3 decimal, 4 end
        std::u16string token;
    };
    std::vector<TabStop>& tabStops() { return m_tabStops; }

private:
    struct TabLink {
        SkelvTabProvider provider;  // first: the callbacks find the block through it
        SkelvDecimalMatcher matcher;
        TextBlockObject* block;
        int32_t lineOffset;
    };
    static int32_t FindTabStop(SkelvTabProvider* provider, int32_t position, SkelvTabStop* result);
    static int32_t UsesMinimumWidth(SkelvTabProvider* provider);
    static int32_t MatchesToken(SkelvDecimalMatcher* matcher, int32_t sourceIndex, const uint16_t* token,
                                int32_t length);
    // What a format writes into each of its characters: font, size, colour, locale, baselines and
    // their shift, tracking per em, cases, digit settings and the joint before it.
    static TextCharacterFormat CharacterFormatOf(ElementFormatObject* format, SkelvFont* font);
    // The size a format sets at: 12 px for a size of 0.
    static double FormatPixels(const ElementFormatObject* format);
    // What the character at a raw index was written with, for stores rebuilt from part of the text.
    void Remember(int32_t rawIndex, const TextCharacterFormat& character, const TextCharacterFormat::Joint& joint,
                  bool graphic);
    // The joint before an element's first character at store position `first`.
    TextCharacterFormat::Joint EntryJoint(int32_t first, const TextCharacterFormat::Joint& own,
                                          ElementFormatObject* shared) const;
    // The first font larger than every one before it in [first, end), nested runs included and
    // graphics skipped; false on a character of a kind that holds no text.
    static bool LargestFont(const SkelvRun* run, int32_t first, int32_t end, SkelvFont** font, int32_t* size,
                            int32_t depth);
    // The break of the line from `begin` into `result`: the store's end moves with a hyphenated
    // word. False with a library error (m_lastError).
    bool BreakLine(int32_t begin, int32_t width, bool fitFirstAtom, int32_t lineOffset, SkelvLineResult* result);
    // The run's error as a script error id, else that of an allocation failure.
    int32_t RunFailure();
    void Destroy();
    int32_t ErrorOfRun();

    SkelvRun* m_run = nullptr;
    SkelvJustifier* m_justifier = nullptr;
    uint64_t m_generation = 0;  // of the text support the store was made under
    int32_t m_shapedLength = 0;
    int32_t m_lastError = 0;
    bool m_emergency = false;
    bool m_endsAtBreak = false;
    TextCharacterFormat::Joint m_lastJoint{};
    bool m_haveJoint = false;
    bool m_hasSoftHyphens = false;
    TextCharacterFormat::Joint m_paragraphJoint{};
    bool m_haveParagraphJoint = false;
    int32_t m_bidiLevel = 0;
    TextRunAnalysis m_analysis;
    std::vector<TextCharacterFormat> m_characters;  // by raw index
    std::vector<bool> m_graphicAt;                  // by raw index
    std::u16string m_raw;                           // the content's raw text, for the decimal tab's match
    std::vector<TabStop> m_tabStops;
};

class TextBlockClass final : public ClassClosure {
public:
    explicit TextBlockClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);
};
