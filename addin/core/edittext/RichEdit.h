#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/CharFormat.h"
#include "core/GeomMatrix.h"
#include "core/device/Device.h"
#include "core/edittext/EditLine.h"
#include "core/edittext/EditTextRecord.h"
#include "core/edittext/InlineImage.h"

class SObject;
class TextStyleSheet;

// The text model of a dynamic or input text field: lines of character records, the tables of
// character and paragraph formats they index, bounds, scroll positions and the selection.
// Lengths are twips; positions are UTF-16 code unit indexes into the whole text.
class RichEdit : public DeviceOwner {
public:
    enum Flags : uint32_t {
        kHasFont = 0x0001,
        kHasMaxLength = 0x0002,
        kHasTextColor = 0x0004,
        kReadOnly = 0x0008,
        kPassword = 0x0010,
        kMultiline = 0x0020,
        kWordWrap = 0x0040,
        kHasText = 0x0080,
        kEmbeddedFonts = 0x0100,
        kHtml = 0x0200,
        kWasStatic = 0x0400,
        kBorder = 0x0800,
        kNoSelect = 0x1000,
        kHasLayout = 0x2000,
        kAutoSizeFlag = 0x4000,
        kHasFontClass = 0x8000,
        kNoCaret = 0x10000,
        kTextHidden = 0x20000,
        kHScrollExplicit = 0x80000,
        kRichClipboard = 0x100000,
        kBackground = 0x200000,
    };
    static constexpr int32_t kEmptyRect = 0x7FFFFFF;
    // The version of a field that belongs to no movie and no player.
    static constexpr int kUnknownVersion = 39;
    // Character and paragraph format indexes are 16-bit.
    static constexpr size_t kMaxFormats = 65536;
    // Open HTML elements deeper than this are read flat: their formats apply without an entry.
    static constexpr int kMaxFormatDepth = 256;
    // The argument of the password notice a focus change sends the input helper.
    static constexpr int32_t kPasswordNotice = 1;
    // The client hears whether a focused field's movie is older than this version.
    static constexpr int kFirstTextInputVersion = 6;

    struct Rect {
        int32_t xmin = 0, xmax = 0, ymin = 0, ymax = 0;
        bool operator==(const Rect&) const = default;
    };
    struct LineMetrics {
        int ascent, descent, leading, height;
    };
    using DeviceFactory = std::unique_ptr<Device> (*)(DeviceOwner* owner);

    // The font character a field's record names, as the defining movie holds it.
    struct RecordFont {
        enum Kind { kOldest, kWithLayout, kTextLibrary };
        Kind kind = kWithLayout;
        std::string name;
        uint8_t flags = 0;  // the definition's flags byte; for the oldest kind its information byte
    };
    // Finds the record's font by character id, or by class name where the movie's script engine
    // has classes; none when it names no font that resolves.
    using RecordFontLookup = std::function<std::optional<RecordFont>(const EditTextRecord&)>;

    // A script-created field with the given format (or the default one).
    RichEdit(DeviceFactory factory, const CharFormat* format, int version);
    // A field of a movie: flags, limits, layout, binding, initial text and format from its record;
    // bounds are the character's.
    RichEdit(DeviceFactory factory, const EditTextRecord& record, const Rect& bounds, const RecordFontLookup& fonts,
             int version);
    ~RichEdit() override;  // drops the field's variable binding
    RichEdit(const RichEdit&) = delete;
    RichEdit& operator=(const RichEdit&) = delete;

    // DeviceOwner
    int GetVersion() override { return m_version != 0 ? m_version : kUnknownVersion; }
    bool UsesEmbeddedFonts() const override { return (m_flags & kEmbeddedFonts) != 0; }
    const EmbeddedFont* FindFont(const CharFormat& format) override {
        return m_fontSource ? m_fontSource(format) : nullptr;
    }
    void Abort() override { m_aborted = true; }
    // Where embedded fonts come from: the movie's fonts by name and style.
    void SetFontSource(std::function<const EmbeddedFont*(const CharFormat&)> source) {
        m_fontSource = std::move(source);
    }
    bool aborted() const { return m_aborted; }

    // State
    uint32_t flags() const { return m_flags; }
    void SetFlags(uint32_t flags);
    bool IsReadOnly() const { return (m_flags & kReadOnly) != 0 || m_styleSheet != nullptr; }
    void SetStyleSheet(const TextStyleSheet* sheet);
    const TextStyleSheet* GetStyleSheet() const { return m_styleSheet; }
    bool HasStyleSheet() const { return m_styleSheet != nullptr; }
    // Reads the kept HTML source again (the text as HTML when none is kept) with the attached
    // sheet, after the sheet changed; nothing without a sheet.
    void ReapplyStyleSheet();
    void SetAutoSize(int mode);
    int autoSize() const { return m_autoSize; }
    void SetTextColor(uint32_t argb);
    void SetRestrict(const std::u16string* restrict);
    const std::u16string& GetRestrict() const { return m_restrict; }
    void SetMaxChars(int n) { m_maxChars = n < 0 ? 0 : n; }
    int maxChars() const { return m_maxChars; }
    bool HasRestrict() const { return m_restrictOn; }
    void SetCondenseWhite(bool on) { m_condenseWhite = on; }
    bool condenseWhite() const { return m_condenseWhite; }
    // Whether the mouse wheel may scroll the field (kept for script; on by default).
    void SetMouseWheelEnabled(bool on) { m_mouseWheelEnabled = on; }
    bool mouseWheelEnabled() const { return m_mouseWheelEnabled; }
    void InvalidateMetrics();
    Device& device() { return *m_device; }
    CharFormat& currentFormat() { return m_currentFormat; }
    ParaFormat& currentParaFormat() { return m_paraFormat; }
    const Rect& bounds() const { return m_bounds; }

    // Lines and characters
    bool InsertLine(int index);
    void DeleteLines(int first, int last);
    LineMetrics GetLineMetrics(int line);
    std::vector<CharRecord> GetCharRecords(int64_t begin, int64_t end) const;
    void SetCharRecords(int64_t begin, const std::vector<CharRecord>& records);
    const CharFormat* GetCharFormat(int i) const;
    const ParaFormat* GetParaFormat(int i) const;
    int InternCharFormat(const CharFormat& format);
    int InternParaFormat(const ParaFormat& format);
    int charFormatCount() const { return static_cast<int>(m_charFormats.size()); }
    int lineCount() const { return static_cast<int>(m_lines.size()); }
    const EditLine& line(int i) const { return *m_lines[static_cast<size_t>(i)]; }
    int64_t textLength() const { return m_textLength; }
    void AddTextLength(int64_t delta) { m_textLength += delta; }

    // Index conversions; -1 outside the text.
    int GetLineIndexOfChar(int64_t i) const;
    int64_t GetLineOffset(int line) const;
    int GetLineLength(int line) const;
    std::u16string GetLineText(int line) const;
    int64_t GetParagraphStart(int64_t i) const;
    int64_t GetParagraphEnd(int64_t i) const;
    int64_t GetParagraphLength(int64_t i) const;
    void FindLine(int64_t i, int* line, int* offset) const;
    int64_t GetTextIndex(int line, int offset) const;
    uint16_t CharAt(int64_t i) const;

    // Layout and scrolling
    int ToDevice(int length, bool vertical) const;
    bool CanBreakAfter(int64_t i) const;
    int GetFontLanguage() const { return m_fontLanguage; }
    void SetFontLanguage(int language) { m_fontLanguage = language; }
    void Relayout(int first, int keep);
    int GetCharX(int line, int offset, int* lineEnd, bool withoutAlignment);
    void FindCharAtPoint(int x, int y, int* line, int* offset, bool nearest, bool visibleOnly);
    // Script queries at a point in pixels of the field: -1 where there is nothing.
    int64_t GetCharIndexAtPoint(double x, double y);
    int64_t GetInsertionIndexAtPoint(double x, double y);
    int GetLineIndexAtPoint(double x, double y);
    // The box of character i on a visible line, in field twips; false for none or zero width.
    bool GetCharBoundaries(int64_t i, Rect* out, bool atEnd);
    struct PixelMetrics {
        double x, width, height, ascent, descent, leading;
    };
    PixelMetrics GetLineMetricsInPixels(int line);
    int GetMaxScroll();
    void SetScroll(int n);
    void ScrollBy(int d) { SetScroll(m_scroll + d); }
    int scroll() const { return m_scroll; }
    int hscroll() const { return m_hscroll; }
    int GetBottomScroll();
    int GetMaxHScroll();
    void SetHScroll(int h);
    void ScrollToCaret();
    int GetTextWidth();
    int GetTextHeight();
    int GetScrolledHeight();
    bool SetEditRect(const Rect& rect);

    // Drawing: border and background, then the visible lines with selection, underlines,
    // bullets and the caret, into the device's target.
    void Draw(void* target);
    void SetColors(uint32_t border, uint32_t background) {
        m_borderColor = border;
        m_backgroundColor = background;
    }
    uint32_t borderColor() const { return m_borderColor; }
    uint32_t backgroundColor() const { return m_backgroundColor; }
    // The visible characters as Draw places them (scrolled, password characters as '*', tabs
    // left out), a run of one format at a time, with that format selected in the locked device:
    // each character's x and the line's baseline in field twips, and whether it is selected.
    struct GlyphRun {
        const CharFormat* format;
        const uint16_t* codes;
        const int* xs;
        int count;
        int baseline;
        bool selected;
        int align;  // the paragraph's: 0 left, 1 right, 2 center, 3 justify
    };
    void VisitRuns(const std::function<void(const GlyphRun&)>& visit);
    void SetCaretShown(bool shown) { m_caretShown = shown; }
    bool caretShown() const { return m_caretShown; }
    bool focused() const { return m_focused; }
    void SetFocused(bool focused) { m_focused = focused; }

    // Hyperlinks (HTML fields only). The url and target under a point of the field, or null.
    // An image link under the point wins over the text's; *image tells which it was.
    const char* GetLinkAtPoint(int x, int y, std::string* target, bool* image = nullptr);
    // Where activated links go: "event:" links to the field's script object, others to the
    // player's URL requests.
    class LinkHost {
    public:
        virtual ~LinkHost() = default;
        virtual bool HasScriptObject() const = 0;
        virtual void DispatchLinkEvent(const std::string& text) = 0;
        virtual void QueueURLRequest(const std::string& url, const std::string& target) = 0;
    };
    static void ActivateLink(LinkHost& host, const std::string& url, const std::string& target);
    // Fields with a style sheet, as the pointer moves: the link under the point takes the sheet's
    // "A:hover" style ("A:active" while pressed) and the characters get their own formats back
    // when the pointer leaves. True when the field's look changed (its object is to be redrawn).
    bool UpdateLinkHover(int x, int y, bool pressed);

    // Variable binding. What a bound field asks of its player; the binding table maps a path to
    // the most recently bound field, older fields of the path chained behind it.
    class VariableHost {
    public:
        virtual ~VariableHost() = default;
        // The slash path of the timeline holding the field, or nothing when it cannot be resolved.
        virtual bool TimelinePath(std::string* path) = 0;
        // The variable's value as text; false when it does not exist.
        virtual bool GetVariableText(const std::string& path, std::string* text) = 0;
        virtual void SetVariableText(const std::string& path, const std::string& text) = 0;
        // Driven by the script VM: such fields are never bound.
        virtual bool UsesScriptVM() const = 0;
        // The last step of the field's first binding: a focused field of its path and depth that
        // left the display list gives it the focus back.
        virtual void RestoreFocus(RichEdit& /*field*/) {}
        // The binding changed what the field shows: its display object is to be drawn again.
        virtual void ContentChanged(RichEdit& /*field*/) {}
        std::map<std::string, RichEdit*> bindings;
    };
    void SetVariableHost(VariableHost* host) { m_variableHost = host; }
    void SetVariableName(const std::string& name);
    const std::string& variableName() const { return m_variableName; }
    void SetInitialText(const std::string& text) { m_initialText = text; }
    const std::string& boundPath() const { return m_boundPath; }
    RichEdit* nextBound() const { return m_nextBound; }
    void BindVariable();
    void InitialBinding();
    void UpdateVariable();
    // Takes the bound variable's value when it changed since the field last took or wrote it (the
    // field's own edits and script's htmlText then stay); true when the text changed.
    bool RefreshFromVariable();
    // The bound variable went: the field shows the empty text; true when the text changed.
    bool ShowVariableRemoved();
    // The display object showing the field (it owns the field), redrawn when the variable's value
    // changes what the field shows.
    void SetShownBy(SObject* object) { m_shownBy = object; }
    // Whether the display object has an instance name: an unbound named field uses its initial
    // text once (script then owns the text).
    void SetInstanceNamed(bool named) { m_instanceNamed = named; }
    SObject* shownBy() const { return m_shownBy; }
    // The field's character is the one the player makes for script-created fields, not a record
    // of the movie: HTML text then keeps the field's current formats from version 8 on.
    void SetScriptCharacter(bool script) { m_scriptCharacter = script; }

    // Inline images, in text order.
    const std::vector<InlineImage>& GetImageList() const { return m_images; }
    // Drops the images whose placeholders lie in [first, last) with their content; later ones
    // move back.
    void RemoveImages(int64_t first, int64_t last);
    // What the images ask of the display list: their content, made children of the field's
    // display object, and where it stands. The field owns its host.
    class ImageHost {
    public:
        virtual ~ImageHost() = default;
        // Makes the image's content and stores its depth in the record; when the tag gave no
        // size, the content's size is read into the record. False when nothing could be made.
        virtual bool LoadImage(InlineImage& image) = 0;
        // Puts the content's top-left corner at (x, y) pixels of the field's space.
        virtual void MoveImage(const InlineImage& image, double x, double y) = 0;
        virtual void RemoveImage(const InlineImage& image) = 0;
        // Scales a loaded file's content from its natural size to the box its tag asked for.
        virtual void ScaleImage(const InlineImage& image, double xScale, double yScale) = 0;
    };
    // A new host is asked again for the images the old one could not make.
    void SetImageHost(std::unique_ptr<ImageHost> host);
    // Where an image's content stands, in pixels of the field's space.
    double PositionImageX(const InlineImage& image);
    double PositionImageY(const InlineImage& image, int scrolledHeight);
    // Moves every image's content to where the layout and the scroll put it.
    void PlaceImages();
    // The content loaded from the file of the loadable image named so arrived, of that natural
    // size in pixels: a tag's size scales it, else the image takes it and the text flows around
    // it again. False when no image waits for it.
    bool ImageLoaded(const std::string& contentName, int naturalWidth, int naturalHeight);
    // The first image whose box (the image and its space around it) holds the point of the
    // field's space, or null.
    const InlineImage* GetImageAtPoint(int x, int y);

    // Transform and auto-size. The field's bounds as its record or script gives them; the text
    // area is these bounds less 40 twips on every side.
    void SetFieldBounds(const Rect& bounds) { m_fieldBounds = bounds; }
    const Rect& fieldBounds() const { return m_fieldBounds; }
    // New bounds and the text area inside them (laid out again when its size changed).
    void Resize(const Rect& fieldBounds);
    // Takes the matrix from the field to the device; true when it moved the field or changed its
    // scale or rotation (then the metrics are measured again).
    bool CheckTransform(const GeomMatrix& matrix);
    const GeomMatrix& textMatrix() const { return m_textMatrix; }
    // Fits the bounds of an auto-sized field to its text; gives the bounds.
    Rect UpdateAutoSize();

    // Text and HTML
    bool SetText(const char* text, bool asHtml);
    std::string GetHtmlText();
    std::string WriteHtml(int64_t first, int64_t last);
    std::string GetText(int64_t first, int64_t last, const char* separator = "\r") const;
    std::u16string GetTextUTF16(int64_t first, int64_t last) const;
    // The longest runs of [first, last) whose characters share both their character and their
    // paragraph format, as [start, end) pairs in order; none when first is not below last or lies
    // past the text.
    std::vector<std::pair<int64_t, int64_t>> GetFormatRuns(int64_t first, int64_t last) const;
    // The end of the run that starts at start (within [start, last)); start when none does. It
    // keeps nothing, so script glue may walk the runs with it where no container may live.
    int64_t FormatRunEnd(int64_t start, int64_t last) const;

    // Editing and selection
    enum KeyCode : int {
        kKeyLeft = 1,
        kKeyRight = 2,
        kKeyHome = 3,
        kKeyEnd = 4,
        kKeyInsert = 5,
        kKeyDelete = 6,
        kKeyClear = 7,
        kKeyBackspace = 8,
        kKeyCut = 9,
        kKeyCopy = 10,
        kKeyPaste = 11,
        kKeySelectAll = 12,
        kKeyEnter = 13,
        kKeyUp = 14,
        kKeyDown = 15,
        kKeyPageUp = 16,
        kKeyPageDown = 17,
        kKeySpace = 32,
    };
    enum Modifier : int { kModCommand = 1, kModOption = 2, kModShift = 4, kModControl = 8 };
    void SetSelection(int64_t begin, int64_t end, bool noScroll = false);
    // The current formats become those of the character the caret takes its format from: before
    // the selection's end (version 9 and later, unless the end starts a line or a selection made
    // without dragging ends there; version 8 while dragging), else at the end. An end past the text
    // leaves them.
    void TakeCaretFormat();
    int64_t selectionBegin() const { return m_selBegin; }
    int64_t selectionEnd() const { return m_selEnd; }
    // Replaces the selection with the text; user input obeys restrict, max characters and read-only.
    void InsertText(const char16_t* text, int64_t length, bool asUserInput, bool selectAfter);
    void InsertText(const std::u16string& text, bool asUserInput) {
        InsertText(text.data(), static_cast<int64_t>(text.size()), asUserInput, false);
    }
    void DeleteRange(int64_t begin, int64_t end);
    // A key code with its modifier mask; true when a command ran.
    bool KeyDown(int code, int modifiers);
    // A named editing command; false when its predicate refused it.
    bool ExecuteCommand(const char* name);
    // A character the user typed (a code point): offered to the listener first when there is one
    // (true from it prevents it), then inserted as user input and the caret scrolled into view.
    // A read-only field ignores it, as handled.
    bool TypeChar(uint32_t code, const std::function<bool(const std::u16string& text)>& listener = nullptr);
    // The clipboard the Cut, Copy and Paste commands use: the platform's, once the program installs
    // it (shared by every field and by other programs), else the field's own.
    struct Clipboard {
        // The plain text the clipboard holds (empty: none), and its replacement, in the encoding of
        // content of the version.
        std::u16string (*read)(int version) = nullptr;
        void (*write)(const std::u16string& text, int version) = nullptr;
    };
    static Clipboard s_clipboard;
    std::u16string& clipboard() { return m_clipboard; }
    // Pasted text as the field takes it: a multiline field of version 13 or later turns a lone
    // carriage return into a line feed; a single-line field drops every line ending.
    bool fromRecord() const { return m_fromRecord; }
    static std::u16string PreparePaste(std::u16string text, bool multiline, int version);
    static bool& InsertMode();

    // Scroll reports: when scroll, maximum scroll, hscroll or maximum hscroll differ from the last
    // report, the field's scroller notification is queued (at most one at a time, from content
    // version 6). The queue calls ScrollNotificationRan when it has run it.
    void SetScrollQueue(std::function<void()> queue) { m_scrollQueue = std::move(queue); }
    void ReportScroll();
    void ScrollNotificationRan() { m_scrollerPending = false; }

    // Mouse selection, in field twips: one click places the caret (shift extends), two select a
    // word, three a paragraph (from version 10); dragging extends by that unit.
    void MouseDown(int x, int y, int clickCount, bool shift);
    void MouseMove(int x, int y);
    void MouseUp();
    bool dragging() const { return m_dragging; }
    // A drag taken over from the field this one replaces.
    void SetDragging(bool on) { m_dragging = on; }
    // While a drag selects and the pointer (field twips) lies outside the text area, at most once
    // per 100 ms (now in milliseconds): one line up or down, or without word wrap a step of
    // hscroll toward the pointer, then the selection follows the pointer. True when it scrolled.
    bool AutoScrollWhileSelecting(int x, int y, int64_t now);

    // Input method and focus
    // Replaces the composition (or the selection) with the composing text and selects the
    // input method's caret range inside it.
    void SetComposition(const std::u16string& text, int caretStart, int caretEnd);
    void CommitComposition(const std::u16string& text);
    int64_t compositionStart() const { return m_compositionStart; }
    int64_t compositionEnd() const { return m_compositionEnd; }
    bool HasComposition() const { return m_compositionStart >= 0; }
    // The script's text-input listeners: true when one prevented the default action.
    using TextInputListener = std::function<bool(const std::u16string& text)>;
    // The final text of a composition; offered to listeners first when there are any.
    void CommitInput(const std::u16string& text, const TextInputListener& listener = nullptr);
    void SetAlwaysShowSelection(bool on) { m_alwaysShowSelection = on; }
    // The view's text-input client (the platform's input-method bridge) as a focus change tells it.
    class FocusClient {
    public:
        virtual ~FocusClient() = default;
        // The selection changed; the client hears the caret when it wants to.
        virtual void SelectionChanged(RichEdit& field) = 0;
        // The password notice to the client's input helper; true when the field must measure
        // again. False without a helper.
        virtual bool NotifyPassword(int32_t argument) = 0;
        // The field is its display list's focused object.
        virtual bool HoldsFocus() = 0;
        virtual void SetLegacyMovie(bool olderThanVersion6) = 0;
        virtual void FocusChanged(bool focused) = 0;
    };
    // Focus entering or leaving: losing it keeps the selection as the saved one and, unless the
    // field always shows its selection, collapses it; the client, when there is one, hears of it.
    void SetFocus(bool gained, FocusClient* client = nullptr);
    // The selection kept while the field has no focus; a restore of one whose ends are both
    // negative selects the whole text.
    void SaveSelection();
    void RestoreSelection();
    int64_t savedSelectionBegin() const { return m_savedSelBegin; }
    int64_t savedSelectionEnd() const { return m_savedSelEnd; }
    bool CanCopy() const { return (m_flags & kPassword) == 0; }
    bool IsEditable() const { return !IsReadOnly(); }
    // The field's screen rectangle as last given to the view's text-input client, empty (every
    // value kEmptyRect) when none: the new one while the client takes the field, null when it does
    // not (the stored one empties). True when the client must hear it: it changed and is not empty.
    bool UpdateInputClientRect(const Rect* screenBounds);
    const Rect& inputClientRect() const { return m_inputClientRect; }
    // The height (twips) of the tallest line from the scroll line to the last, kept until the
    // layout or the metrics change or the field scrolls.
    int TallestLineFromScroll();

    // Advanced anti-aliasing: whether the glyph renderer draws the field's glyphs, which then
    // measure as it fits them. The display code knows the renderer and decides.
    class GlyphRendererHost {
    public:
        virtual ~GlyphRendererHost() = default;
        // The fit the field's glyphs measure with, or null when the renderer does not draw them;
        // true when that or the fit's own settings changed since the last call.
        virtual bool UpdateGlyphRenderer(RichEdit& field, DeviceGlyphFit** fit) = 0;
        // True when the renderer draws the field on a display list whose supersampling factor is
        // no longer the one the renderer was prepared for (the glyphs then fit another grid).
        virtual bool AntialiasFactorChanged() const { return false; }
    };
    void SetGlyphRendererHost(std::unique_ptr<GlyphRendererHost> host);
    // Decides again (a layout decides each time it runs); when the measuring changed the text is
    // laid out again. True when it was.
    bool UpdateGlyphRenderer();
    DeviceGlyphFit* glyphFit() const { return m_glyphFit; }

private:
    friend class HtmlReader;
    struct LineState;

    EditLine* NewLine();
    // Leaves the binding table; true when the field held a path.
    bool Unbind();
    void RemoveRange(int64_t begin, int64_t end);
    int LineStart(int line, const ParaFormat& format, bool firstOfParagraph) const;
    const ParaFormat& LineParaFormat(int line) const;
    // The width of the characters of a paragraph with the pen of the first at x (the glyph
    // renderer's fit of an advance depends on where the glyph stands and how its paragraph is aligned).
    // next is the record after the range (its last character kerns with it), or null.
    double MeasureRange(const CharRecord* chars, int count, double x, const ParaFormat& para,
                        const CharRecord* next = nullptr);
    bool DecideGlyphRenderer();
    void FitLines(std::vector<CharRecord>& text, int at);
    // Called by the layout for each line it builds: images reached push the lines beside them in.
    void IndentForImages(int count, int index, bool firstLine, const ParaFormat& para);
    int RightMargin(int line, const ParaFormat& format) const;
    int FitOne(const std::vector<CharRecord>& text, size_t begin, size_t end, int index, bool firstOfParagraph);
    bool CanBreakBetween(uint16_t c, uint16_t d, bool hasNext) const;
    int64_t WordStartBefore(int64_t p) const;
    int64_t WordEndAfter(int64_t p) const;
    int64_t PositionAtPoint(int x, int y);
    void SelectUnit(int64_t from, int64_t to, bool noScroll = false);
    int VisibleLines();
    void Changed();
    // The linked character under a point, or -1 (an image is no link).
    int64_t LinkCharAtPoint(int x, int y);
    // The styled link's characters get their saved records back; the state is none.
    void RestoreLinkHover();

    uint32_t m_flags = 0;
    Rect m_bounds;
    int m_scroll = 0;
    int m_hscroll = 0;
    bool m_wordWrapState = false;
    int m_textWidthCache = -1;
    // The tallest line from the scroll line on, for the scroll it was found at; -1 when stale.
    int m_glyphSizeCache = -1;
    int m_glyphSizeScroll = 0;
    int m_caretX = 0;
    bool m_keepCaretX = false;
    std::vector<std::unique_ptr<EditLine>> m_lines;
    ParaFormat m_paraFormat;
    std::u16string m_restrict;
    bool m_restrictOn = false;
    std::vector<std::unique_ptr<CharFormat>> m_charFormats;
    std::vector<ParaFormat> m_paraFormats;
    std::unique_ptr<Device> m_device;
    int64_t m_textLength = 0;
    int m_autoSize = 0;
    std::string m_savedHtml;
    int64_t m_selBegin = 0;
    int64_t m_selEnd = 0;
    const TextStyleSheet* m_styleSheet = nullptr;
    // The link styled by the pointer: 0 none, 1 hover, 2 active; its range and its characters'
    // records from before.
    int m_linkHoverState = 0;
    int64_t m_linkHoverBegin = 0;
    int64_t m_linkHoverEnd = 0;
    std::vector<CharRecord> m_linkHoverRecords;
    int m_maxChars = 0;
    CharFormat m_currentFormat;
    int m_version = 0;
    bool m_fromRecord = false;  // made from a movie's field record (not by the script VM)
    bool m_scriptCharacter = false;
    // The formats the field was made with, which HTML text of an authored field starts from.
    CharFormat m_recordFormat;
    ParaFormat m_recordParaFormat;
    int m_fontLanguage = 1;
    bool m_condenseWhite = false;
    bool m_mouseWheelEnabled = true;
    bool m_reading = false;
    bool m_initialMark = true;
    std::u16string m_clipboard;
    std::vector<InlineImage> m_images;
    // Per line number, the indents (device units) that images beside the line ask for. Kept by
    // the field rather than by each paragraph format, so memory follows the line count however
    // many formats the text has.
    struct ImageIndent {
        uint16_t left = 0;
        uint16_t right = 0;
    };
    std::vector<ImageIndent> m_imageIndents;
    std::unique_ptr<ImageHost> m_imageHost;
    // The layout's running totals while it indents lines for images.
    int64_t m_imageFlowChars = 0;
    int64_t m_imageFlowHeight = 0;
    std::function<void()> m_scrollQueue;
    int m_lastReport[4] = {0, 0, 0, 0};
    bool m_scrollerPending = false;
    int64_t m_anchor = 0;
    int m_selectionUnit = 0;
    bool m_dragging = false;
    std::optional<int64_t> m_lastAutoScroll;
    std::function<const EmbeddedFont*(const CharFormat&)> m_fontSource;
    bool m_aborted = false;
    VariableHost* m_variableHost = nullptr;
    std::string m_variableName;
    std::string m_boundPath;
    bool m_hasPath = false;
    RichEdit* m_nextBound = nullptr;
    std::optional<std::string> m_initialText;
    bool m_firstBindingPending = true;
    SObject* m_shownBy = nullptr;
    bool m_instanceNamed = false;
    std::optional<std::string> m_variableSeen;  // the variable's text as the field last took or wrote it
    bool m_bindingGuard = false;
    uint32_t m_borderColor = 0xFF000000u;
    uint32_t m_backgroundColor = 0xFFFFFFFFu;
    bool m_caretShown = false;
    bool m_focused = false;
    Rect m_inputClientRect{kEmptyRect, kEmptyRect, kEmptyRect, kEmptyRect};
    int64_t m_compositionStart = -1;
    int64_t m_compositionEnd = -1;
    bool m_composing = false;
    bool m_alwaysShowSelection = false;
    int64_t m_savedSelBegin = 0;
    int64_t m_savedSelEnd = 0;
    Rect m_fieldBounds;
    GeomMatrix m_textMatrix;
    GeomMatrix m_inverseTextMatrix;
    bool m_invertible = true;
    bool m_pendingRemeasure = false;
    bool m_autoSizeDone = false;
    float m_scaleX = 1.0f;
    float m_scaleY = 1.0f;
    std::unique_ptr<GlyphRendererHost> m_glyphHost;
    DeviceGlyphFit* m_glyphFit = nullptr;  // the host's, or null
};
