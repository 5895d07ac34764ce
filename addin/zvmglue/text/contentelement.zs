// The content tree of the text engine: text, graphic and group elements. The tree keeps itself
// consistent (every child knows its group and its text block), refuses rotated text inside a
// rotated group, and tells the owning text block which character range to compose again.
package zorvel.text.engine {

import zorvel.display.DisplayObject;
import zorvel.display.DisplayObjectContainer;
import zorvel.events.EventDispatcher;
import zorvel.text.engine.ElementFormat;

public class ContentElement {
    public static const GRAPHIC_ELEMENT: uint = 0xFDEF;

    public var userData: *;
    internal var _textBlock: Object = null;
    internal var _elementFormat: ElementFormat = null;
    internal var _eventMirror: EventDispatcher = null;
    internal var _group: GroupElement = null;
    // Quarter turns: 0 rotate0, 1 rotate270, 2 rotate180, 3 rotate90.
    internal var _rotation: int = 0;

    public function ContentElement(elementFormat: ElementFormat = null, eventMirror: EventDispatcher = null,
                                   textRotation: String = "rotate0") {
        this.elementFormat = elementFormat;
        this.eventMirror = eventMirror;
        this.textRotation = textRotation;
    }

    // What each kind of element supplies.
    internal function _length(): int { return 0; }
    internal function _rawText(): String { return null; }
    internal function _text(): String { return null; }
    internal function _setTextBlock(block: Object): void { this._textBlock = block; }

    // Asks the owning text block to compose the range again.
    internal function _invalidate(begin: int, length: int): void {
        if (this._textBlock == null || length == 0) return;
        var block: * = this._textBlock;
        block._invalidateRange(begin, length);
    }

    internal function _insideRotatedGroup(): Boolean {
        for (var g: GroupElement = this._group; g != null; g = g._group)
            if (g._rotation != 0) return true;
        return false;
    }

    public function get elementFormat(): ElementFormat { return this._elementFormat; }
    public function set elementFormat(value: ElementFormat): void {
        var length: int = this._length();
        if (length != 0) this._invalidate(this.textBlockBeginIndex, length);
        this._elementFormat = value;
        // A format in use changes no more.
        if (value != null && !value.locked) value.locked = true;
    }

    public function get eventMirror(): EventDispatcher { return this._eventMirror; }
    public function set eventMirror(value: EventDispatcher): void { this._eventMirror = value; }
    public function get textBlock(): Object { return this._textBlock; }
    public function get groupElement(): GroupElement { return this._group; }
    public function get rawText(): String { return this._rawText(); }
    public function get text(): String { return this._text(); }

    public function get textBlockBeginIndex(): int {
        if (this._group == null) return this._textBlock != null ? 0 : -1;
        var begin: int = this._group.textBlockBeginIndex;
        if (begin == -1) return -1;
        return begin + this._group._offsetOf(this);
    }

    public function get textRotation(): String {
        switch (this._rotation) {
        case 0: return "rotate0";
        case 1: return "rotate270";
        case 2: return "rotate180";
        case 3: return "rotate90";
        }
        return null;
    }
    public function set textRotation(value: String): void {
        if (value == null) Error.throwError(TypeError, 2007, "textRotation");
        if (this._insideRotatedGroup() || (this is GroupElement && GroupElement(this)._containsRotatedText()))
            Error.throwError(ArgumentError, 2004);
        var rotation: int;
        if (value == "rotate0") rotation = 0;
        else if (value == "rotate90") rotation = 3;
        else if (value == "rotate180") rotation = 2;
        else if (value == "rotate270") rotation = 1;
        else Error.throwError(ArgumentError, 2008, "textRotation");
        this._rotation = rotation;
        var length: int = this._length();
        if (length != 0) this._invalidate(this.textBlockBeginIndex, length);
    }
}

public final class TextElement extends ContentElement {
    internal var _textValue: String = null;

    public function TextElement(text: String = null, elementFormat: ElementFormat = null,
                                eventMirror: EventDispatcher = null, textRotation: String = "rotate0") {
        super(elementFormat, eventMirror, textRotation);
        this.text = text;
    }

    override internal function _length(): int { return this._textValue == null ? 0 : this._textValue.length; }
    override internal function _rawText(): String { return this._textValue; }
    override internal function _text(): String { return this._textValue; }

    override public function get text(): String { return this._textValue; }
    public function set text(value: String): void {
        var begin: int = this.textBlockBeginIndex;
        var before: int = this._length();
        this._textValue = value;
        var after: int = this._length();
        this._invalidate(begin, before > after ? before : after);
    }

    // Replaces [beginIndex, endIndex) of the text; a range running backwards is refused like one
    // outside the text, so the text stays what script could have made of it.
    public function replaceText(beginIndex: int, endIndex: int, newText: String): void {
        var current: String = this._textValue;
        if (current == null) {
            if (beginIndex != 0 || endIndex != 0) Error.throwError(RangeError, 2006);
            this.text = newText;
            return;
        }
        if (beginIndex == endIndex && (newText == null || newText.length == 0)) return;
        var length: int = current.length;
        if (beginIndex < 0 || endIndex < 0 || beginIndex > length || endIndex > length || beginIndex > endIndex)
            Error.throwError(RangeError, 2006);
        var before: int = this._length();
        this._textValue = current.substring(0, beginIndex) + (newText == null ? "" : newText) + current.substring(endIndex);
        var after: int = this._length();
        var begin: int = this.textBlockBeginIndex;
        if (begin < 0) return;
        var span: int = (before > after ? before : after) - beginIndex;
        if (TextElement._replacesFromFirstLine())
            this._invalidate(0, begin + beginIndex + span);
        else
            this._invalidate(begin + beginIndex, span);
    }

    private static native function _replacesFromFirstLine(): Boolean;
}

public final class GraphicElement extends ContentElement {
    internal var _graphic: DisplayObject = null;
    // The display object of the line that shows the graphic, set by the line.
    internal var _container: DisplayObjectContainer = null;
    internal var _width: Number = 15.0;
    internal var _height: Number = 15.0;

    public function GraphicElement(graphic: DisplayObject = null, elementWidth: Number = 15.0,
                                   elementHeight: Number = 15.0, elementFormat: ElementFormat = null,
                                   eventMirror: EventDispatcher = null, textRotation: String = "rotate0") {
        super(elementFormat, eventMirror, textRotation);
        this._width = elementWidth;
        this._height = elementHeight;
        this.graphic = graphic;
    }

    override internal function _length(): int { return 1; }
    override internal function _rawText(): String { return String.fromCharCode(ContentElement.GRAPHIC_ELEMENT); }
    override internal function _text(): String { return ""; }

    public function get graphic(): DisplayObject { return this._graphic; }
    public function set graphic(value: DisplayObject): void {
        if (this._graphic != null && this._container != null && this._graphic.parent == this._container)
            this._container.removeChild(this._graphic);
        this._graphic = value;
        if (value != null && this._container != null) this._container.addChild(value);
    }

    public function get elementWidth(): Number { return this._width; }
    public function set elementWidth(value: Number): void {
        this._width = value;
        this._invalidate(this.textBlockBeginIndex, 1);
    }
    public function get elementHeight(): Number { return this._height; }
    public function set elementHeight(value: Number): void {
        this._height = value;
        this._invalidate(this.textBlockBeginIndex, 1);
    }
}

public final class GroupElement extends ContentElement {
    internal var _elements: Vector.<ContentElement> = null;

    public function GroupElement(elements: Vector.<ContentElement> = null, elementFormat: ElementFormat = null,
                                 eventMirror: EventDispatcher = null, textRotation: String = "rotate0") {
        super(elementFormat, eventMirror, textRotation);
        this.setElements(elements);
    }

    internal function _count(): int { return this._elements == null ? 0 : int(this._elements.length); }

    override internal function _length(): int {
        var total: int = 0;
        for (var i: int = 0; i < this._count(); i++) total += this._elements[i]._length();
        return total;
    }
    override internal function _rawText(): String {
        var out: String = "";
        for (var i: int = 0; i < this._count(); i++) {
            var raw: String = this._elements[i]._rawText();
            if (raw != null && raw.length > 0) out += raw;
        }
        return out;
    }
    override internal function _text(): String {
        var out: String = "";
        for (var i: int = 0; i < this._count(); i++) {
            var t: String = this._elements[i]._text();
            if (t != null) out += t;
        }
        return out;
    }
    override internal function _setTextBlock(block: Object): void {
        this._textBlock = block;
        for (var i: int = 0; i < this._count(); i++) this._elements[i]._setTextBlock(block);
    }

    // The characters of the children before the element.
    internal function _offsetOf(element: ContentElement): int {
        var offset: int = 0;
        for (var i: int = 0; i < this._count(); i++) {
            if (this._elements[i] == element) break;
            offset += this._elements[i]._length();
        }
        return offset;
    }

    internal function _containsRotatedText(): Boolean {
        for (var i: int = 0; i < this._count(); i++) {
            var e: ContentElement = this._elements[i];
            if (e is TextElement && e._rotation != 0) return true;
            if (e is GroupElement && GroupElement(e)._containsRotatedText()) return true;
        }
        return false;
    }

    internal function _rotatedHere(): Boolean { return this._rotation != 0 || this._insideRotatedGroup(); }

    // Whether the elements cannot join this group: a null, foreign or repeated element, this
    // group, one in a group or at the root of a text block, or rotated text under a rotated group.
    internal function _cannotGroup(elements: Vector.<ContentElement>): Boolean {
        if (elements == null || elements.length == 0) return false;
        var seen: Array = [];
        var rotatedText: Boolean = false;
        for (var i: int = 0; i < int(elements.length); i++) {
            var e: ContentElement = elements[i];
            if (e == null || e == this) return true;
            if (!(e is GraphicElement || e is GroupElement || e is TextElement)) return true;
            if (e._textBlock != null && e._group == null) return true;
            if (e._group != null || seen.indexOf(e) >= 0) return true;
            seen.push(e);
            if ((e is TextElement && e._rotation != 0) || (e is GroupElement && GroupElement(e)._containsRotatedText()))
                rotatedText = true;
        }
        return rotatedText && this._rotatedHere();
    }

    internal function _invalidateFrom(begin: int): void {
        if (this._textBlock == null) return;
        var start: int = this.textBlockBeginIndex;
        if (start < 0) return;
        this._invalidate(start + begin, this._length() > begin ? this._length() - begin : 1);
    }

    internal function _replace(begin: int, end: int, newElements: Vector.<ContentElement>,
                               release: Boolean): Vector.<ContentElement> {
        var count: int = this._count();
        if (this._elements == null) {
            if (begin != 0 || end != 0) Error.throwError(RangeError, 2006);
            this.setElements(newElements);
            return new Vector.<ContentElement>();
        }
        if (begin < 0 || begin > count || end < 0 || end > count || begin > end) Error.throwError(RangeError, 2006);
        var removed: Vector.<ContentElement> = new Vector.<ContentElement>();
        var added: int = newElements == null ? 0 : int(newElements.length);
        if (added == 0 && begin == end) return removed;
        var offset: int = 0;
        for (var k: int = 0; k < begin; k++) offset += this._elements[k]._length();
        for (var i: int = begin; i < end; i++) {
            var gone: ContentElement = this._elements[i];
            removed.push(gone);
            if (release) {
                gone._group = null;
                gone._setTextBlock(null);
            }
        }
        this._elements.splice(begin, end - begin);
        for (var j: int = 0; j < added; j++) {
            var e: ContentElement = newElements[j];
            e._group = this;
            if (this._textBlock != null) e._setTextBlock(this._textBlock);
            this._elements.insertAt(begin + j, e);
        }
        this._invalidateFrom(offset);
        return removed;
    }

    public function get elementCount(): int { return this._count(); }

    public function getElementAt(index: int): ContentElement {
        if (index < 0 || index >= this._count()) Error.throwError(RangeError, 2006);
        return this._elements[index];
    }

    public function getElementIndex(element: ContentElement): int {
        return this._elements == null ? -1 : this._elements.indexOf(element);
    }

    public function setElements(value: Vector.<ContentElement>): void {
        if (this._cannotGroup(value)) Error.throwError(ArgumentError, 2004);
        if (this._elements != null) {
            for (var k: int = 0; k < this._count(); k++) {
                this._elements[k]._group = null;
                this._elements[k]._setTextBlock(null);
            }
        }
        if (value == null) {
            this._elements = null;
        } else {
            this._elements = value.concat();
            for (var i: int = 0; i < int(value.length); i++) {
                value[i]._group = this;
                if (this._textBlock != null) value[i]._setTextBlock(this._textBlock);
            }
        }
        this._invalidateFrom(0);
    }

    public function groupElements(beginIndex: int, endIndex: int): GroupElement {
        var count: int = this._count();
        if (beginIndex < 0 || beginIndex >= count || endIndex < beginIndex || endIndex > count)
            Error.throwError(RangeError, 2006);
        var moved: Vector.<ContentElement> = this._replace(beginIndex, endIndex, null, true);
        var group: GroupElement = new GroupElement(moved);
        var one: Vector.<ContentElement> = new Vector.<ContentElement>();
        one.push(group);
        this._replace(beginIndex, beginIndex, one, false);
        return group;
    }

    public function ungroupElements(groupIndex: int): void {
        if (groupIndex < 0 || groupIndex >= this._count()) Error.throwError(RangeError, 2006);
        var group: GroupElement = this._elements[groupIndex] as GroupElement;
        if (group == null) Error.throwError(ArgumentError, 2004);
        if (group._count() == 0) return;
        var children: Vector.<ContentElement> = group._replace(0, group._count(), null, true);
        this._replace(groupIndex, groupIndex + 1, children, true);
    }

    public function mergeTextElements(beginIndex: int, endIndex: int): TextElement {
        var count: int = this._count();
        if (beginIndex < 0 || beginIndex >= count || endIndex < 0 || endIndex > count || beginIndex > endIndex)
            Error.throwError(RangeError, 2006);
        var last: int = endIndex > beginIndex ? endIndex : beginIndex + 1;
        for (var i: int = beginIndex; i < last; i++)
            if (!(this._elements[i] is TextElement)) Error.throwError(ArgumentError, 2004);
        var first: TextElement = TextElement(this._elements[beginIndex]);
        if (last == beginIndex + 1) return first;
        var merged: String = "";
        for (var j: int = beginIndex; j < last; j++) {
            var t: String = TextElement(this._elements[j])._textValue;
            if (t != null) merged += t;
        }
        this._replace(beginIndex + 1, last, null, true);
        first.text = merged;
        return first;
    }

    public function splitTextElement(elementIndex: int, splitIndex: int): TextElement {
        if (elementIndex < 0 || elementIndex >= this._count()) Error.throwError(RangeError, 2006);
        var element: TextElement = this._elements[elementIndex] as TextElement;
        if (element == null) Error.throwError(ArgumentError, 2004);
        if (splitIndex < 0 || splitIndex >= element._length()) Error.throwError(RangeError, 2006);
        var text: String = element._textValue;
        var head: TextElement = new TextElement(text.substring(0, splitIndex), element._elementFormat);
        var one: Vector.<ContentElement> = new Vector.<ContentElement>();
        one.push(head);
        this._replace(elementIndex, elementIndex, one, false);
        element.text = text.substring(splitIndex);
        return element;
    }

    public function replaceElements(beginIndex: int, endIndex: int,
                                    newElements: Vector.<ContentElement>): Vector.<ContentElement> {
        if (this._cannotGroup(newElements)) Error.throwError(ArgumentError, 2004);
        return this._replace(beginIndex, endIndex, newElements, true);
    }

    public function getElementAtCharIndex(charIndex: int): ContentElement {
        if (charIndex >= 0) {
            var at: int = 0;
            for (var i: int = 0; i < this._count(); i++) {
                var length: int = this._elements[i]._length();
                if (charIndex < at + length) return this._elements[i];
                at += length;
            }
        }
        Error.throwError(RangeError, 2006);
        return null;
    }
}

}
