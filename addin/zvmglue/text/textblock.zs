// The text engine's blocks and lines: a block turns its content tree into a chain of composed
// lines, one createTextLine at a time from where the previous line ended, and keeps track of
// which lines its changes made stale. The text store and the composed lines are native
// (TextBlockGlue, TextLineGlue); the chain, validity and the argument rules are here.
package zorvel.text.engine {

import zorvel.display.DisplayObject;
import zorvel.display.DisplayObjectContainer;
import zorvel.display.NativeMenu;
import zorvel.errors.IllegalOperationError;
import zorvel.events.EventDispatcher;
import zorvel.events.MouseEvent;
import zorvel.geom.Point;
import zorvel.geom.Rectangle;
import zorvel.text.engine.ContentElement;
import zorvel.text.engine.EastAsianJustifier;
import zorvel.text.engine.ElementFormat;
import zorvel.text.engine.FontDescription;
import zorvel.text.engine.GraphicElement;
import zorvel.text.engine.GroupElement;
import zorvel.text.engine.SpaceJustifier;
import zorvel.text.engine.TabStop;
import zorvel.text.engine.TextElement;
import zorvel.text.engine.TextJustifier;
import zorvel.utils.Dictionary;

public final class TextLineCreationResult {
    public static const SUCCESS: String = "success";
    public static const EMERGENCY: String = "emergency";
    public static const COMPLETE: String = "complete";
    public static const INSUFFICIENT_WIDTH: String = "insufficientWidth";
}

public final class TextLineValidity {
    public static const VALID: String = "valid";
    public static const POSSIBLY_INVALID: String = "possiblyInvalid";
    public static const INVALID: String = "invalid";
    public static const STATIC: String = "static";
}

[native(cls="TextBlockClass", instance="TextBlockObject")]
public final class TextBlock {
    public var userData: * = null;
    private var _content: ContentElement = null;
    private var _tabStops: Vector.<TabStop> = null;
    private var _justifier: TextJustifier = null;
    // Quarter turns: 0 rotate0, 1 rotate270, 2 rotate180, 3 rotate90.
    private var _lineRotation: int = 0;
    // 0 ideographicTop, 1 ideographicCenter, 2 ideographicBottom, 3 roman, 4 ascent, 5 descent.
    private var _baselineZero: int = 3;
    private var _bidiLevel: int = 0;
    private var _applyNonLinearFontScaling: Boolean = true;
    private var _baselineFontDescription: FontDescription = null;
    private var _baselineFontSize: Number = 12.0;
    internal var _firstLine: TextLine = null;
    internal var _lastLine: TextLine = null;
    private var _firstInvalidCache: TextLine = null;
    private var _firstInvalidDirty: Boolean = false;
    private var _result: String = null;
    // 0 unprepared, 1 built, 2 shaped.
    private var _prepState: int = 0;
    // The graphic elements of the prepared text, by the number the lines' walks give them.
    internal var _graphics: Array = [];
    private var _appended: int = 0;  // elements put into the text store by this preparation
    internal var _hasEventMirrors: Boolean = false;  // some content element has an event mirror
    // The line created or recreated last, held weakly: its only key.
    private var _lastCreated: Dictionary = new Dictionary(true);

    public function TextBlock(content: ContentElement = null, tabStops: Vector.<TabStop> = null,
                              textJustifier: TextJustifier = null, lineRotation: String = "rotate0",
                              baselineZero: String = "roman", bidiLevel: int = 0,
                              applyNonLinearFontScaling: Boolean = true,
                              baselineFontDescription: FontDescription = null, baselineFontSize: Number = 12.0) {
        if (content != null) this.content = content;
        if (tabStops != null) this.tabStops = tabStops;
        this.textJustifier = textJustifier != null ? textJustifier : TextJustifier.getJustifierForLocale("en");
        this.lineRotation = lineRotation;
        if (baselineZero != null && baselineZero.length > 0) this.baselineZero = baselineZero;
        this.bidiLevel = bidiLevel;
        this.applyNonLinearFontScaling = applyNonLinearFontScaling;
        if (baselineFontDescription != null) {
            this.baselineFontDescription = baselineFontDescription;
            this.baselineFontSize = baselineFontSize;
        }
    }

    // The text store and line composition (TextBlockGlue). Failures come back as error ids.
    // `ends`: the format whose joint values the paragraph's first and last positions take. `joint`:
    // the format of the group the element shares with the one appended before it, whose values
    // the joint between them takes (null: the previous element's).
    private native function _begin(bidiLevel: int, ends: ElementFormat): int;
    // An error of the block's own work: reported as uncaught, outside any movie's context.
    private native function _reportUncaught(error: *): void;
    private native function _appendText(text: String, format: ElementFormat, sourceBase: int, joint: ElementFormat): int;
    private native function _appendGraphic(width: Number, height: Number, format: ElementFormat, sourceBase: int,
                                           index: int, joint: ElementFormat, rotation: int): int;
    private native function _shape(locale: String, lineJustification: int, eastAsian: Boolean, style: int,
                                   trailingSpacesHang: Boolean, letterSpacing: Boolean, minimum: Number,
                                   optimum: Number, maximum: Number, lineRotation: int): int;
    // The store's length, and the characters appended from `first` on turned into one run of
    // their own at a rotation (quarter turns).
    private native function _storeLength(): int;
    private native function _nest(first: int, rotation: int, baselineFont: FontDescription, baselineFontSize: Number,
                                  baselineZero: int): int;
    private native function _length(): int;
    private native function _compose(line: TextLine, begin: int, width: Number, fitFirstAtom: Boolean,
                                     lineOffset: Number, baselineZero: int, baselineFont: FontDescription,
                                     baselineFontSize: Number): int;
    private native function _newLine(): TextLine;
    private native function _clearLine(line: TextLine): void;
    private native function _lastError(): int;
    private native function _lastLineEmergency(): Boolean;
    private native function _lastLineEndsAtBreak(): Boolean;
    // The line from `begin` broken again as it was made, without a line: the end, -2 with a
    // library error.
    private native function _rebreak(begin: int, width: Number, fitFirstAtom: Boolean, lineOffset: Number): int;
    private native function _sourceIndex(position: int): int;
    private native function _boundary(rawIndex: int, forward: Boolean, word: Boolean): int;
    private native function _release(): void;
    private native function _emptyGraphicsTakeRoom(): Boolean;
    private native function _clearTabs(): void;
    private native function _addTab(position: Number, kind: int, token: String): void;

    public function get applyNonLinearFontScaling(): Boolean { return this._applyNonLinearFontScaling; }
    public function set applyNonLinearFontScaling(value: Boolean): void { this._applyNonLinearFontScaling = value; }
    public function get baselineFontDescription(): FontDescription { return this._baselineFontDescription; }
    public function set baselineFontDescription(value: FontDescription): void { this._baselineFontDescription = value; }
    public function get baselineFontSize(): Number { return this._baselineFontSize; }
    public function set baselineFontSize(value: Number): void {
        if (value < 0) Error.throwError(ArgumentError, 2004);
        this._baselineFontSize = value;
    }

    public function get baselineZero(): String {
        switch (this._baselineZero) {
        case 0: return "ideographicTop";
        case 1: return "ideographicCenter";
        case 2: return "ideographicBottom";
        case 3: return "roman";
        case 4: return "ascent";
        case 5: return "descent";
        }
        return null;
    }
    public function set baselineZero(value: String): void {
        if (value == null) Error.throwError(TypeError, 2007, "baselineZero");
        var names: Array = ["ideographicTop", "ideographicCenter", "ideographicBottom", "roman", "ascent", "descent"];
        var index: int = names.indexOf(value);
        if (index < 0) Error.throwError(ArgumentError, 2008);
        this._baselineZero = index;
    }

    public function get lineRotation(): String {
        switch (this._lineRotation) {
        case 0: return "rotate0";
        case 1: return "rotate270";
        case 2: return "rotate180";
        case 3: return "rotate90";
        }
        return null;
    }
    public function set lineRotation(value: String): void {
        if (value == null) Error.throwError(TypeError, 2007, "lineRotation");
        var rotation: int;
        if (value == "rotate0") rotation = 0;
        else if (value == "rotate270") rotation = 1;
        else if (value == "rotate180") rotation = 2;
        else if (value == "rotate90") rotation = 3;
        else Error.throwError(ArgumentError, 2008);
        this._lineRotation = rotation;
        this._invalidateAll();
    }

    public function get content(): ContentElement { return this._content; }
    public function set content(value: ContentElement): void {
        if (value != null && (!(value is GraphicElement || value is GroupElement || value is TextElement) ||
                              value.groupElement != null))
            Error.throwError(ArgumentError, 2004);
        if (this._content != null) this._content._setTextBlock(null);
        this._content = value;
        if (value != null) value._setTextBlock(this);
        this._invalidateAll();
    }

    public function get bidiLevel(): int { return this._bidiLevel; }
    public function set bidiLevel(value: int): void {
        if (value < 0) Error.throwError(ArgumentError, 2004);
        this._bidiLevel = value;
        this._invalidateAll();
    }

    public function get firstLine(): TextLine { return this._firstLine; }
    public function get lastLine(): TextLine { return this._lastLine; }
    public function get textLineCreationResult(): String { return this._result; }

    public function get firstInvalidLine(): TextLine {
        if (this._firstInvalidDirty) {
            this._firstInvalidDirty = false;
            this._firstInvalidCache = null;
            for (var l: TextLine = this._firstLine; l != null; l = l._next) {
                if (l._validity != "valid") {
                    this._firstInvalidCache = l;
                    break;
                }
            }
        }
        return this._firstInvalidCache;
    }

    // The getter hands out a copy, the setter keeps one: the block's justifier is its own.
    public function get textJustifier(): TextJustifier {
        var j: TextJustifier = this.getTextJustifier();
        return j == null ? null : j.clone();
    }
    public function set textJustifier(value: TextJustifier): void { this.setTextJustifier(value == null ? null : value.clone()); }
    public function getTextJustifier(): TextJustifier { return this._justifier; }
    public function setTextJustifier(value: TextJustifier): void {
        if (value == null) Error.throwError(TypeError, 2007, "textJustifier");
        if (!(value is SpaceJustifier || value is EastAsianJustifier)) Error.throwError(ArgumentError, 2004);
        this._justifier = value;
        this._invalidateAll();
    }

    public function get tabStops(): Vector.<TabStop> { return TextBlock._copyTabs(this.getTabStops()); }
    public function set tabStops(value: Vector.<TabStop>): void { this.setTabStops(TextBlock._copyTabs(value)); }
    public function getTabStops(): Vector.<TabStop> { return this._tabStops; }
    public function setTabStops(value: Vector.<TabStop>): void {
        if (value != null) {
            var last: Number = 0;
            for (var i: int = 0; i < int(value.length); i++) {
                var stop: TabStop = value[i];
                if (stop == null || !(stop.position >= last)) Error.throwError(ArgumentError, 2004);
                last = stop.position;
            }
        }
        this._tabStops = value;
        this._clearTabs();
        if (value != null) {
            var kinds: Object = {start: 1, center: 2, decimal: 3, end: 4};
            for (var k: int = 0; k < int(value.length); k++)
                this._addTab(value[k].position, int(kinds[value[k].alignment]), value[k].decimalAlignmentToken);
        }
        this._invalidateAll();
    }
    private static function _copyTabs(value: Vector.<TabStop>): Vector.<TabStop> {
        if (value == null) return null;
        var copy: Vector.<TabStop> = new Vector.<TabStop>();
        for (var i: int = 0; i < int(value.length); i++) {
            var stop: TabStop = value[i];
            copy.push(stop == null ? null : new TabStop(stop.alignment, stop.position, stop.decimalAlignmentToken));
        }
        return copy;
    }

    public function findNextAtomBoundary(afterCharIndex: int): int { return this._findBoundary(afterCharIndex, true, false); }
    public function findPreviousAtomBoundary(beforeCharIndex: int): int {
        return this._findBoundary(beforeCharIndex, false, false);
    }
    public function findNextWordBoundary(afterCharIndex: int): int { return this._findBoundary(afterCharIndex, true, true); }
    public function findPreviousWordBoundary(beforeCharIndex: int): int {
        return this._findBoundary(beforeCharIndex, false, true);
    }

    public function getTextLineAtCharIndex(charIndex: int): TextLine { return this._lineAt(charIndex, false); }

    public function createTextLine(previousLine: TextLine = null, width: Number = 1000000, lineOffset: Number = 0.0,
                                   fitFirstAtom: Boolean = false): TextLine {
        if (this._content == null) return null;
        this._checkPrevious(previousLine);
        this._checkWidth(width, fitFirstAtom);
        if (width == 0 && !fitFirstAtom) return null;
        return this.DoCreateTextLine(previousLine, width, lineOffset, fitFirstAtom, null);
    }

    public function recreateTextLine(textLine: TextLine, previousLine: TextLine = null, width: Number = 1000000,
                                     lineOffset: Number = 0.0, fitFirstAtom: Boolean = false): TextLine {
        if (textLine == null || previousLine == textLine) Error.throwError(ArgumentError, 2004);
        this._checkPrevious(previousLine);
        this._checkWidth(width, fitFirstAtom);
        textLine.userData = null;
        return this.DoCreateTextLine(previousLine, width, lineOffset, fitFirstAtom, textLine);
    }

    private function _checkPrevious(previousLine: TextLine): void {
        if (previousLine != null && (previousLine._validity != "valid" || previousLine._block != this))
            Error.throwError(ArgumentError, 2004);
    }
    private function _checkWidth(width: Number, fitFirstAtom: Boolean): void {
        if ((width < 0 && !fitFirstAtom) || width > 1000000 || width != width) Error.throwError(ArgumentError, 2004);
    }

    // The composition step: a failure inside it is reported on the trace output and gives null.
    public function DoCreateTextLine(previousLine: TextLine, width: Number, lineOffset: Number, fitFirstAtom: Boolean,
                                     reuse: TextLine): TextLine {
        // A line made again in its own place keeps it while it is composed, so that the lines after
        // it keep their ranges and stay valid when its end holds; one that gives no line leaves it.
        var inPlace: Boolean = reuse != null && reuse._block == this && reuse._prev == previousLine &&
                               (previousLine != null || this._firstLine == reuse);
        if (reuse != null && reuse._block != null && !inPlace) reuse._block._releaseLines(reuse, reuse, true);
        var made: TextLine = null;
        try {
            made = this._createLine(previousLine, width, lineOffset, fitFirstAtom, reuse, inPlace);
        } catch (e: *) {
            this._reportUncaught(e);
        }
        if (made == null && inPlace && reuse._block == this) this._releaseLines(reuse, reuse, true);
        return made;
    }

    private function _createLine(previousLine: TextLine, width: Number, lineOffset: Number, fitFirstAtom: Boolean,
                                 reuse: TextLine, inPlace: Boolean): TextLine {
        this._prepareAndShape();
        var n: int = this._length();
        if (reuse != null && (this._content == null || (width == 0 && !fitFirstAtom))) {
            if (inPlace) this._releaseLines(reuse, reuse, true);
            this._clearLine(reuse);
            reuse._setUp(this, 0, 0, 0, 0, 0, width, fitFirstAtom, null);
            reuse._validity = "invalid";
            if (width == 0) this._result = "insufficientWidth";
            return null;
        }
        n = this._replayAfterLastCreated(previousLine, n);
        var begin: int = previousLine != null ? previousLine._end : 0;
        if (begin >= n) {
            this._result = "complete";
            return null;
        }
        var line: TextLine = reuse != null ? reuse : this._newLine();
        var end: int = this._compose(line, begin, width, fitFirstAtom, lineOffset, this._baselineZero,
                                     this._baselineFontDescription, this._baselineFontSize);
        if (end == -2) Error.throwError(Error, this._lastError());
        if (end == -1) {
            this._result = "insufficientWidth";
            return null;
        }
        var raw: String = this._content.rawText;
        var rawLength: int = raw == null ? 0 : raw.length;
        var rawBegin: int = this._sourceIndex(begin);
        var rawEnd: int = end >= n ? rawLength : this._sourceIndex(end);

        // The old line holding the new line's end follows it; T is what the lines before it held.
        var nextLine: TextLine = null;
        var before: int = 0;
        if (rawEnd < rawLength) {
            for (var l: TextLine = this._firstLine; l != null; l = l._next) {
                if (before + l._rawLength > rawEnd) {
                    nextLine = l;
                    break;
                }
                before += l._rawLength;
            }
            // A line made again in its place that now ends inside its old range: the line after it
            // takes up the rest.
            if (nextLine == reuse && inPlace && reuse._next != null) {
                before += reuse._rawLength;
                nextLine = reuse._next;
            } else if (nextLine == reuse) {
                nextLine = null;
            }
        }
        this._invalidateRaw(rawBegin, rawEnd - rawBegin, false);

        if (previousLine != null && previousLine._next != null && previousLine._next != line)
            previousLine._next._prev = null;
        if (nextLine != null && nextLine._prev != null && nextLine._prev != line) nextLine._prev._next = null;
        line._prev = previousLine;
        line._next = nextLine;
        if (previousLine != null) previousLine._next = line;
        if (nextLine != null) nextLine._prev = line;
        line._setUp(this, begin, end, rawBegin, rawEnd, this._lineRotation, width, fitFirstAtom,
                    rawEnd > rawBegin ? raw.substring(rawBegin, rawEnd) : null);
        line._endsAtBreak = this._lastLineEndsAtBreak();
        line._lineOffset = lineOffset;
        for (var made: Object in this._lastCreated) delete this._lastCreated[made];
        this._lastCreated[line] = true;
        if (reuse != null) line._resetDisplay();
        line._placeGraphics(this._graphics);
        if (this._hasEventMirrors) line._buildMirrorRegions(this._content, rawBegin, rawEnd, previousLine);

        if (previousLine == null) this._firstLine = line;
        if (nextLine == null) {
            this._lastLine = line;
        } else {
            var sum: int = 0;
            var allValid: Boolean = true;
            for (var p: TextLine = this._firstLine; p != null && p != nextLine; p = p._next) {
                sum += p._rawLength;
                if (p._validity != "valid") allValid = false;
            }
            if (sum == before && allValid) {
                for (var q: TextLine = nextLine; q != null && q._validity == "possiblyInvalid"; q = q._next)
                    q._validity = "valid";
            } else if (sum != before) {
                nextLine._rawLength += before - sum;
            }
        }
        this._markFirstInvalidLineDirty();
        this._result = this._lastLineEmergency() ? "emergency" : "success";
        return line;
    }

    // Breaking a line again undoes what the store keeps of the lines after it (a hyphenated word
    // goes back to its plain form), so a line made after them first has the valid lines between
    // the last line made and previousLine broken again, from the first that ended at a break.
    private function _replayAfterLastCreated(previousLine: TextLine, n: int): int {
        var last: TextLine = null;
        for (var made: Object in this._lastCreated) last = made as TextLine;
        if (last == null || previousLine == null || last._block != this ||
            previousLine._rawBegin <= last._rawBegin)
            return n;
        var started: Boolean = false;
        for (var r: TextLine = last._next; r != null && r._validity == "valid"; r = r._next) {
            started = started || r._endsAtBreak;
            if (started) {
                if (this._rebreak(r._begin, r._specifiedWidth, r._fitFirstAtom, r._lineOffset) == -2)
                    Error.throwError(Error, this._lastError());
                n = this._length();
            }
            if (r == previousLine) break;
        }
        return n;
    }

    // Builds the text store from the content when it is stale, then analyses and shapes it once.
    private function _prepareAndShape(): void {
        if (this._prepState == 0) {
            var group: GroupElement = this._content as GroupElement;
            var failed: int = this._begin(this._bidiLevel, group != null ? group._elementFormat : null);
            if (failed != 0) Error.throwError(Error, failed);
            this._graphics = [];
            this._appended = 0;
            this._hasEventMirrors = false;
            if (this._content != null) this._appendContent(this._content, 0, null);
            this._prepState = 1;
        }
        if (this._prepState == 1) {
            var j: TextJustifier = this._justifier;
            var space: SpaceJustifier = j as SpaceJustifier;
            var eastAsian: EastAsianJustifier = j as EastAsianJustifier;
            var shaped: int = this._shape(j.locale, j._lineJustification, eastAsian != null,
                                          eastAsian != null ? eastAsian._justificationStyle : 0,
                                          eastAsian != null && !eastAsian._composeTrailingIdeographicSpaces,
                                          space != null && space._letterSpacing,
                                          space != null ? space._minimumSpacing : 0.5,
                                          space != null ? space._optimumSpacing : 1.0,
                                          space != null ? space._maximumSpacing : 1.5, this._lineRotation);
            if (shaped != 0) Error.throwError(Error, shaped);
            this._prepState = 2;
        }
    }

    // Appends an element's characters with their raw indices from `base`; gives its raw length.
    private function _appendContent(element: ContentElement, base: int, joint: ElementFormat): int {
        if (element._eventMirror != null) this._hasEventMirrors = true;
        // A turned text or group becomes one run of the store, turned within the line.
        if (element._rotation != 0 && !(element is GraphicElement)) {
            var first: int = this._storeLength();
            var length: int = this._appendFlat(element, base, joint);
            var nested: int = this._nest(first, element._rotation, this._baselineFontDescription,
                                         this._baselineFontSize, this._baselineZero);
            if (nested != 0) Error.throwError(Error, nested);
            return length;
        }
        return this._appendFlat(element, base, joint);
    }

    private function _appendFlat(element: ContentElement, base: int, joint: ElementFormat): int {
        if (element is TextElement) {
            var text: String = TextElement(element)._textValue;
            if (text == null || text.length == 0) return 0;
            if (element._elementFormat == null) Error.throwError(IllegalOperationError, 2175);
            var failed: int = this._appendText(text, element._elementFormat, base, joint);
            if (failed != 0) Error.throwError(Error, failed);
            this._appended++;
            return text.length;
        }
        if (element is GroupElement) {
            var group: GroupElement = GroupElement(element);
            var at: int = base;
            var before: int = this._appended;
            // Once one of its children is in, the group is what joins it to the next.
            for (var i: int = 0; i < group._count(); i++)
                at += this._appendContent(group._elements[i], at, this._appended == before ? joint : group._elementFormat);
            return at - base;
        }
        if (element is GraphicElement) {
            var graphic: GraphicElement = GraphicElement(element);
            // Without a display object the element takes its room only for content that asks for it;
            // its raw index stays its own either way.
            if (graphic._graphic == null && !this._emptyGraphicsTakeRoom()) return 1;
            if (element._elementFormat == null) Error.throwError(IllegalOperationError, 2175);
            this._graphics.push(graphic);
            var placed: int = this._appendGraphic(graphic._width, graphic._height, element._elementFormat, base,
                                                  this._graphics.length - 1, joint, graphic._rotation);
            if (placed != 0) Error.throwError(Error, placed);
            this._appended++;
            return 1;
        }
        Error.throwError(ArgumentError, 2005);
        return 0;
    }

    private function _findBoundary(index: int, forward: Boolean, word: Boolean): int {
        var raw: String = this._content == null ? null : this._content.rawText;
        if (raw == null || index < 0 || index >= raw.length) Error.throwError(RangeError, 2006);
        var line: TextLine = this._lineAt(index, true);
        if (line == null) line = this._lastLine;
        if (line != null && line._validity != "valid") Error.throwError(IllegalOperationError, 2160);
        try {
            this._prepareAndShape();
        } catch (e: *) {
            this._reportUncaught(e);
        }
        var found: int = this._boundary(index, forward, word);
        if (found == -1) Error.throwError(ArgumentError, 2006);
        return found;
    }

    public function releaseLineCreationData(): void {
        this._release();
        this._prepState = 0;
    }

    public function releaseLines(firstLine: TextLine, lastLine: TextLine): void {
        this._releaseLines(firstLine, lastLine, false);
    }

    internal function _releaseLines(first: TextLine, last: TextLine, silent: Boolean): void {
        if (first == null || last == null) {
            if (silent) return;
            Error.throwError(TypeError, 2007, first == null ? "firstLine" : "lastLine");
        }
        var firstAt: int = -1, lastAt: int = -1, at: int = 0;
        for (var l: TextLine = this._firstLine; l != null; l = l._next, at++) {
            if (l == first) firstAt = at;
            if (l == last) lastAt = at;
        }
        if (firstAt < 0 || lastAt < 0) {
            if (silent) return;
            Error.throwError(ArgumentError, 2004);
        }
        var start: TextLine = firstAt <= lastAt ? first : last;
        var end: TextLine = firstAt <= lastAt ? last : first;
        var before: TextLine = start._prev, after: TextLine = end._next;
        var line: TextLine = start;
        while (line != null) {
            var next: TextLine = line == end ? null : line._next;
            line._validity = "invalid";
            line._block = null;
            line._next = null;
            line._prev = null;
            line = next;
        }
        if (before != null) before._next = after;
        else this._firstLine = after;
        if (after != null) after._prev = before;
        else this._lastLine = before;
        this._markFirstInvalidLineDirty();
    }

    public function dump(): String {
        var out: String = "<?xml version='1.0' encoding='UTF-8'?>\n<block>\n";
        for (var l: TextLine = this._firstLine; l != null && l._validity == "valid"; l = l._next) out += l._dump(1);
        return out + "</block>\n";
    }

    // Asked by the content elements when a range of the raw text changed.
    internal function _invalidateRange(begin: int, length: int): void {
        this._invalidateRaw(begin, length, true);
    }

    private function _invalidateRaw(begin: int, length: int, contentChanged: Boolean): void {
        var first: TextLine = this._lineAt(begin, true);
        var last: TextLine = this._lineAt(length == 0 ? begin : begin + length - 1, true);
        if (last == null) last = this._lastLine;
        this._invalidateLines(first, last, contentChanged);
    }

    internal function _invalidateLines(first: TextLine, last: TextLine, contentChanged: Boolean): void {
        if (first != null && last != null) {
            var start: TextLine = contentChanged && first._prev != null ? first._prev : first;
            var passed: Boolean = false;
            for (var l: TextLine = start; l != null; l = l._next) {
                if (l._validity == "static") continue;
                if (contentChanged || !passed) l._validity = "invalid";
                else if (l._validity == "valid" || l._validity == "possiblyInvalid") l._validity = "possiblyInvalid";
                else l._validity = "invalid";
                if (l == last) passed = true;
            }
            this._markFirstInvalidLineDirty();
        }
        if (contentChanged) {
            this._prepState = 0;
            this._result = null;
        }
    }

    private function _invalidateAll(): void {
        if (this._firstLine != null && this._lastLine != null) {
            for (var l: TextLine = this._firstLine; l != null; l = l._next)
                if (l._validity != "static") l._validity = "invalid";
            this._markFirstInvalidLineDirty();
        }
        this._prepState = 0;
        this._result = null;
    }

    internal function _markFirstInvalidLineDirty(): void {
        this._firstInvalidDirty = true;
        this._firstInvalidCache = null;
    }

    // The line holding a raw index: null without content; out of range null when silent, else
    // RangeError 2006; in range but past the lines, the last line (null when silent).
    internal function _lineAt(index: int, silent: Boolean): TextLine {
        if (this._content == null) return null;
        var raw: String = this._content.rawText;
        if (raw == null || index < 0 || index >= raw.length) {
            if (silent) return null;
            Error.throwError(RangeError, 2006);
        }
        var sum: int = 0;
        for (var l: TextLine = this._firstLine; l != null; l = l._next) {
            sum += l._rawLength;
            if (sum > index) return l;
        }
        return silent ? null : this._lastLine;
    }
}

// One composed line of a text block, drawn as its glyphs' outlines. Only blocks make lines.
[native(cls="TextLineClass", instance="TextLineObject", construct="native")]
public final class TextLine extends DisplayObjectContainer {
    public static const MAX_LINE_WIDTH: int = 1000000;

    public var userData: * = null;
    internal var _block: TextBlock = null;
    internal var _next: TextLine = null;
    internal var _prev: TextLine = null;
    internal var _validity: String = "valid";
    // Text-store positions of the line's first character and of the next line's.
    internal var _begin: int = 0;
    internal var _end: int = 0;
    internal var _rawBegin: int = 0;
    internal var _rawLength: int = 0;
    internal var _rotation: int = 0;
    internal var _specifiedWidth: Number = 0;
    internal var _fitFirstAtom: Boolean = false;
    internal var _lineRawText: String = null;
    // The block's graphic elements when this line placed its own, by the walk's numbers.
    private var _placedFrom: Array = [];
    internal var _graphics: Array = [];
    // How far the line's graphics reach above and below the baseline (px).
    internal var _objectAscent: Number = 0;
    internal var _objectDescent: Number = 0;
    internal var _mirrorRegions: Vector.<TextLineMirrorRegion> = null;
    // The break that ended the line was one of the break rules' own (not class 0), and the line's
    // offset from the block's origin: what breaking it again needs.
    internal var _endsAtBreak: Boolean = false;
    internal var _lineOffset: Number = 0;

    public function TextLine() {
        super();
    }

    internal function _setUp(block: TextBlock, begin: int, end: int, rawBegin: int, rawEnd: int, rotation: int,
                             width: Number, fitFirstAtom: Boolean, rawText: String): void {
        this._block = block;
        this._begin = begin;
        this._end = end;
        this._rawBegin = rawBegin;
        this._rawLength = rawEnd - rawBegin;
        this._rotation = rotation;
        this._specifiedWidth = width;
        this._fitFirstAtom = fitFirstAtom;
        this._lineRawText = rawText;
        this._validity = "valid";
        this._graphics = [];
        this._mirrorRegions = null;
        this._objectAscent = 0;
        this._objectDescent = 0;
    }

    // The graphics the walk placed become the line's children, their tops at the offsets it gave.
    internal function _placeGraphics(prepared: Array): void {
        this._placedFrom = prepared;
        this._graphics = [];
        this._objectAscent = 0;
        this._objectDescent = 0;
        for (var i: int = 0; i < this._graphicCount(); i++) {
            var element: GraphicElement = prepared[int(this._graphicAt(i, 0))];
            if (element == null || element._graphic == null) continue;
            var top: Number = this._graphicAt(i, 2);
            this._graphics.push(element);
            if (top > this._objectAscent) this._objectAscent = top;
            if (element._height - top > this._objectDescent) this._objectDescent = element._height - top;
            var shown: DisplayObject = element._graphic;
            if (shown.parent != null) shown.parent.removeChild(shown);
            element._container = this;
            shown.x = this._graphicAt(i, 1);
            shown.y = -top;
            // Quarter turns 1, 2 and 3 stand 270, 180 and 90 degrees clockwise.
            shown.rotation = [0, 270, 180, 90][int(this._graphicAt(i, 3))];
            shown.alpha = this._graphicAt(i, 4);
            this.addChild(shown);
        }
    }

    // A line made again shows nothing of its earlier life.
    internal function _resetDisplay(): void {
        this.removeChildren();
        this.alpha = 1;
        this.filters = [];
        this.mask = null;
        this.rotation = 0;
        this.scaleX = 1;
        this.scaleY = 1;
        this.x = 0;
        this.y = 0;
        this.visible = true;
    }

    public native function get ascent(): Number;
    public native function get descent(): Number;
    public native function get textWidth(): Number;
    public native function get unjustifiedTextWidth(): Number;
    public native function get hasTabs(): Boolean;
    public native function get atomCount(): int;
    public native function getAtomIndexAtCharIndex(charIndex: int): int;
    private native function _baseline(which: int): Number;
    private native function _atom(index: int, field: int): Number;
    private native function _atomAtLocalPoint(x: Number, y: Number): int;
    internal native function _dump(depth: int): String;
    private native function _graphicCount(): int;
    private native function _graphicAt(index: int, field: int): Number;
    private native function _refuse(): void;
    // The event to the mirror's listeners; `atLine` sends it out at this line. True when its
    // immediate propagation was stopped.
    private native function _deliver(mirror: EventDispatcher, event: MouseEvent, atLine: Boolean): Boolean;
    // The player's keys and button now: 1 control, 2 alt, 4 shift, 8 button down.
    private native function _inputState(): int;

    public function get textBlock(): TextBlock { return this._block; }
    public function get nextLine(): TextLine { return this._next; }
    public function get previousLine(): TextLine { return this._prev; }
    public function get mirrorRegions(): Vector.<TextLineMirrorRegion> { return this._mirrorRegions; }
    public function get hasGraphicElement(): Boolean { return this._graphics.length > 0; }
    public function get textHeight(): Number { return this.ascent + this.descent; }
    public function get totalAscent(): Number { return Math.max(this.ascent, this._objectAscent); }
    public function get totalDescent(): Number { return Math.max(this.descent, this._objectDescent); }
    public function get totalHeight(): Number { return this.totalAscent + this.totalDescent; }
    public function get specifiedWidth(): Number { return this._specifiedWidth; }
    public function get textBlockBeginIndex(): int { return this._rawBegin; }
    public function get rawTextLength(): int { return this._rawLength; }

    public function get validity(): String { return this._validity; }
    public function set validity(value: String): void {
        if (value == null) Error.throwError(TypeError, 2007, "validity");
        if (value == this._validity) return;
        var known: Boolean = value == "valid" || value == "possiblyInvalid" || value == "invalid" || value == "static";
        var allowed: Boolean = false;
        if (this._validity == "valid") allowed = value != "possiblyInvalid";
        else if (this._validity == "possiblyInvalid") allowed = value != "valid";
        else if (this._validity == "invalid") allowed = value == "static";
        if (!known || !allowed) Error.throwError(ArgumentError, 2008, "validity");
        this._validity = value;
        if (value == "static") {
            this._block = null;
            // The graphics the block may have lent to later lines come back to this one.
            if (this._graphics.length > 0) this._placeGraphics(this._placedFrom);
        }
        if (this._block != null) this._block._markFirstInvalidLineDirty();
    }

    public function getBaselinePosition(baseline: String): Number {
        if (baseline == null) Error.throwError(TypeError, 2007, "baseline");
        var names: Array = ["ideographicTop", "ideographicCenter", "ideographicBottom", "roman", "ascent", "descent"];
        var index: int = names.indexOf(baseline);
        if (index < 0) Error.throwError(ArgumentError, 2008, "baseline");
        return this._baseline(index);
    }

    public function getAtomBounds(atomIndex: int): Rectangle {
        var left: Number = this._atom(atomIndex, 0);
        var top: Number = this._atom(atomIndex, 7);
        return new Rectangle(left, top, this._atom(atomIndex, 1) - left, this._atom(atomIndex, 8) - top);
    }
    public function getAtomCenter(atomIndex: int): Number { return this._atom(atomIndex, 2); }
    public function getAtomTextBlockBeginIndex(atomIndex: int): int { return int(this._atom(atomIndex, 3)); }
    public function getAtomTextBlockEndIndex(atomIndex: int): int { return int(this._atom(atomIndex, 4)); }
    public function getAtomBidiLevel(atomIndex: int): int { return int(this._atom(atomIndex, 5)); }
    public function getAtomWordBoundaryOnLeft(atomIndex: int): Boolean { return this._atom(atomIndex, 6) != 0; }
    public function getAtomTextRotation(atomIndex: int): String {
        return TextLine._rotationNames[int(this._atom(atomIndex, 9))];
    }
    // Quarter turns as the text engine counts them.
    private static const _rotationNames: Array = ["rotate0", "rotate270", "rotate180", "rotate90"];
    public function getAtomGraphic(atomIndex: int): DisplayObject {
        var begin: int = int(this._atom(atomIndex, 3));
        for (var i: int = 0; i < this._graphics.length; i++) {
            var element: GraphicElement = this._graphics[i];
            if (element.textBlockBeginIndex == begin) return element._graphic;
        }
        return null;
    }
    public function getAtomIndexAtPoint(stageX: Number, stageY: Number): int {
        var local: Point = this.globalToLocal(new Point(stageX != stageX ? 0 : stageX, stageY != stageY ? 0 : stageY));
        return this._atomAtLocalPoint(local.x, local.y);
    }
    public function getMirrorRegion(mirror: Object): TextLineMirrorRegion {
        if (this._mirrorRegions == null) return null;
        for (var i: int = 0; i < this._mirrorRegions.length; i++)
            if (this._mirrorRegions[i]._mirror == mirror) return this._mirrorRegions[i];
        return null;
    }

    // The regions of the elements with event mirrors (their own, or a group's around them) over
    // the raw range [r0, r1) of this line: the boxes of their atoms, each run of touching boxes
    // one rectangle.
    internal function _buildMirrorRegions(content: ContentElement, r0: int, r1: int, previous: TextLine): void {
        if (content != null) this._walkMirrors(content, r0, r1, [], previous);
    }

    private function _walkMirrors(element: ContentElement, r0: int, r1: int, open: Array, previous: TextLine): void {
        var eb: int = element.textBlockBeginIndex;
        var raw: String = element.rawText;
        var ee: int = eb + (raw == null ? 0 : raw.length);
        if (ee <= r0 || eb >= r1) return;
        if (element is GroupElement) {
            var group: GroupElement = GroupElement(element);
            if (group._eventMirror != null) open.push(group._eventMirror);
            for (var i: int = 0; i < group._count(); i++) this._walkMirrors(group._elements[i], r0, r1, open, previous);
            if (group._eventMirror != null) open.pop();
            return;
        }
        if (element._eventMirror == null && open.length == 0) return;
        if (element is GraphicElement) {
            if (GraphicElement(element)._graphic == null) return;
            var at: int = this.getAtomIndexAtCharIndex(eb);
            if (at < 0) return;
            var b: Rectangle = this.getAtomBounds(at);
            // Truncated to whole twips.
            var t: Array = [int(b.x * 20) / 20, int(b.y * 20) / 20, int((b.x + b.width) * 20) / 20,
                            int((b.y + b.height) * 20) / 20];
            this._addRegions(element, t, open, previous);
            return;
        }
        var from: int = Math.max(eb, r0);
        var to: int = Math.min(ee, r1);
        var rect: Array = null;  // left, top, right, bottom
        for (var k: int = 0; k < this.atomCount; k++) {
            var begin: int = this.getAtomTextBlockBeginIndex(k);
            if (begin < from || begin >= to) continue;
            var box: Rectangle = this.getAtomBounds(k);
            var edges: Array = [box.x, box.y, box.x + box.width, box.y + box.height];
            if (rect != null && TextLine._extend(rect, edges)) continue;
            if (rect != null) this._addRegions(element, rect, open, previous);
            rect = edges;
        }
        if (rect != null) this._addRegions(element, rect, open, previous);
    }

    // A box that touches the rectangle on one side widens it there (edges within 0.1 px meet).
    private static function _extend(rect: Array, box: Array): Boolean {
        if (Math.abs(rect[0] - box[2]) < 0.1) rect[0] = box[0];
        else if (Math.abs(rect[2] - box[0]) < 0.1) rect[2] = box[2];
        else if (Math.abs(rect[1] - box[3]) < 0.1) rect[1] = box[1];
        else if (Math.abs(rect[3] - box[1]) < 0.1) rect[3] = box[3];
        else return false;
        return true;
    }

    // One region for the element's own mirror and one for each open group mirror, each chained
    // after the element's last region here, or in the previous line while that one is valid.
    private function _addRegions(element: ContentElement, rect: Array, open: Array, previous: TextLine): void {
        var mirrors: Array = [];
        if (element._eventMirror != null) mirrors.push(element._eventMirror);
        for (var i: int = 0; i < open.length; i++) mirrors.push(open[i]);
        for (var m: int = 0; m < mirrors.length; m++) {
            var before: TextLineMirrorRegion = this._lastRegionOf(element);
            if (before == null && previous != null && previous._validity == "valid")
                before = previous._lastRegionOf(element);
            var bounds: Rectangle = new Rectangle(rect[0], rect[1], rect[2] - rect[0], rect[3] - rect[1]);
            var region: TextLineMirrorRegion = TextLineMirrorRegion._make(this, mirrors[m], element, bounds, before);
            if (this._mirrorRegions == null) this._mirrorRegions = new Vector.<TextLineMirrorRegion>();
            this._mirrorRegions.push(region);
        }
    }

    // A mouse event at this line, after its own listeners: the regions under the pointer hear it,
    // and a move or a roll-out tells the regions the pointer entered or left.
    internal function _mirrorMouseEvent(e: MouseEvent): void {
        var regions: Vector.<TextLineMirrorRegion> = this._mirrorRegions;
        if (regions == null || this._validity != "valid") return;
        var p: Point = new Point(e.localX, e.localY);
        if (e.target != this) {
            var from: DisplayObject = e.target as DisplayObject;
            if (from == null) return;
            p = this.globalToLocal(from.localToGlobal(p));
        }
        var type: String = e.type;
        var receivers: Array = [], over: Array = [], out: Array = [];
        for (var i: int = 0; i < regions.length; i++) {
            var r: TextLineMirrorRegion = regions[i];
            var b: Rectangle = r._bounds;
            // Left and top edges inside, right and bottom outside.
            var inside: Boolean = p.x >= b.x && p.x < b.x + b.width && p.y >= b.y && p.y < b.y + b.height;
            if (type == "mouseMove") {
                if (inside) receivers.push(r);
                if (inside && !r._hovered) over.push(r);
                if (!inside && r._hovered) out.push(r);
                r._hovered = inside;
            } else if (type == "rollOut") {
                if (e.target == this && r._hovered) out.push(r);
                if (e.target == this) r._hovered = false;
            } else if (type != "rollOver" && type != "mouseOver" && type != "mouseOut") {
                if (inside) receivers.push(r);
            }
        }
        for (var k: int = 0; k < receivers.length; k++)
            if (this._deliver(receivers[k]._mirror, e, false)) break;
        this._announce(out, "mouseOut", p);
        this._announce(over, "mouseOver", p);
    }

    // The announcements carry the player's keys and button, not the mirrored event's.
    private function _announce(regions: Array, type: String, p: Point): void {
        if (regions.length == 0) return;
        var input: int = this._inputState();
        for (var i: int = 0; i < regions.length; i++) {
            var told: MouseEvent = new MouseEvent(type, false, false, p.x, p.y, this, (input & 1) != 0, (input & 2) != 0,
                                                  (input & 4) != 0, (input & 8) != 0, 0);
            this._deliver(regions[i]._mirror, told, true);
        }
    }

    internal function _lastRegionOf(element: ContentElement): TextLineMirrorRegion {
        if (this._mirrorRegions == null) return null;
        for (var i: int = this._mirrorRegions.length - 1; i >= 0; i--)
            if (this._mirrorRegions[i]._element == element) return this._mirrorRegions[i];
        return null;
    }
    public function flushAtomData(): void {}

    public function dump(): String {
        if (this._validity != "valid") return null;
        return "<?xml version='1.0' encoding='UTF-8'?>\n" + this._dump(0);
    }

    override public function set tabIndex(index: int): void { this._refuse(); }
    override public function set focusRect(focusRect: Object): void { this._refuse(); }
    override public function set tabEnabled(enabled: Boolean): void { this._refuse(); }
    override public function set contextMenu(menu: NativeMenu): void { this._refuse(); }
}

// A rectangle of a line that belongs to a content element with an event mirror. Only lines
// make regions.
public final class TextLineMirrorRegion {
    private static var _making: Boolean = false;
    internal var _line: TextLine = null;
    internal var _next: TextLineMirrorRegion = null;
    internal var _previous: TextLineMirrorRegion = null;
    internal var _mirror: Object = null;
    internal var _element: ContentElement = null;
    internal var _bounds: Rectangle = null;
    internal var _hovered: Boolean = false;  // the pointer was inside at the last move

    public function TextLineMirrorRegion() {
        if (!TextLineMirrorRegion._making) Error.throwError(ArgumentError, 2012, "TextLineMirrorRegion");
    }

    internal static function _make(line: TextLine, mirror: Object, element: ContentElement, bounds: Rectangle,
                                   previous: TextLineMirrorRegion): TextLineMirrorRegion {
        TextLineMirrorRegion._making = true;
        var region: TextLineMirrorRegion = new TextLineMirrorRegion();
        TextLineMirrorRegion._making = false;
        region._line = line;
        region._mirror = mirror;
        region._element = element;
        region._bounds = bounds;
        region._previous = previous;
        if (previous != null) previous._next = region;
        return region;
    }

    public function get textLine(): TextLine { return this._line; }
    public function get nextRegion(): TextLineMirrorRegion { return this._next; }
    public function get previousRegion(): TextLineMirrorRegion { return this._previous; }
    public function get mirror(): Object { return this._mirror; }
    public function get element(): ContentElement {
        if (this._line._validity != "valid") Error.throwError(IllegalOperationError, 2160);
        return this._element;
    }
    public function get bounds(): Rectangle { return this._bounds; }
}

}
