// TextField: a display object whose node holds an HTML text field (TextFieldGlue). The flag
// properties share one getter and one setter that take the field's flag bit.
package zorvel.text {

import zorvel.display.DisplayObject;
import zorvel.display.InteractiveObject;
import zorvel.geom.Rectangle;
import zorvel.text.StyleSheet;
import zorvel.text.TextFormat;

[native(cls="TextFieldClass", instance="TextFieldObject")]
public class TextField extends InteractiveObject {
    public function TextField() {
        super();
        this.ctor();
    }
    private native function ctor(): void;

    public function get background(): Boolean { return this._getFlag(0x200000); }
    public function set background(value: Boolean): void { this._setFlag(0x200000, value); }
    public function get border(): Boolean { return this._getFlag(0x800); }
    public function set border(value: Boolean): void { this._setFlag(0x800, value); }
    public function get embedFonts(): Boolean { return this._getFlag(0x100); }
    public function set embedFonts(value: Boolean): void { this._setFlag(0x100, value); }
    public function get multiline(): Boolean { return this._getFlag(0x20); }
    public function set multiline(value: Boolean): void { this._setFlag(0x20, value); }
    public function get displayAsPassword(): Boolean { return this._getFlag(0x10); }
    public function set displayAsPassword(value: Boolean): void { this._setFlag(0x10, value); }
    public function get wordWrap(): Boolean { return this._getFlag(0x40); }
    public function set wordWrap(value: Boolean): void { this._setFlag(0x40, value); }
    public function get selectable(): Boolean { return !this._getFlag(0x1000); }
    public function set selectable(value: Boolean): void { this._setFlag(0x1000, !value); }
    private native function _getFlag(bit: uint): Boolean;
    private native function _setFlag(bit: uint, value: Boolean): void;

    public native function get maxChars(): int;
    public native function set maxChars(value: int): void;
    public native function get textInteractionMode(): String;
    public native function get useRichTextClipboard(): Boolean;
    public native function set useRichTextClipboard(value: Boolean): void;
    public native function get type(): String;
    public native function set type(value: String): void;
    public native function get length(): int;
    public native function get bottomScrollV(): int;
    public native function get scrollV(): int;
    public native function set scrollV(value: int): void;
    public native function get maxScrollV(): int;
    public native function get condenseWhite(): Boolean;
    public native function set condenseWhite(value: Boolean): void;
    public native function get mouseWheelEnabled(): Boolean;
    public native function set mouseWheelEnabled(value: Boolean): void;
    public native function get styleSheet(): StyleSheet;
    public native function set styleSheet(value: StyleSheet): void;
    public native function replaceText(beginIndex: int, endIndex: int, newText: String): void;
    public native function replaceSelectedText(value: String): void;
    public native function get scrollH(): int;
    public native function set scrollH(value: int): void;
    public native function get maxScrollH(): int;
    public native function get textWidth(): Number;
    public native function get textHeight(): Number;
    public native function getLineOffset(lineIndex: int): int;
    public function getCharBoundaries(charIndex: int): Rectangle {
        var box: Array = this._getCharBoundaries(charIndex);
        return box == null ? null : new Rectangle(box[0], box[1], box[2], box[3]);
    }
    private native function _getCharBoundaries(charIndex: int): Array;
    public native function getCharIndexAtPoint(x: Number, y: Number): int;
    public native function getCharIndexNearestPoint(x: Number, y: Number): int;
    public native function getLineIndexAtPoint(x: Number, y: Number): int;
    public native function getLineIndexOfChar(charIndex: int): int;
    public native function getFirstCharInParagraph(charIndex: int): int;
    public native function getParagraphLength(charIndex: int): int;
    public native function getLineText(lineIndex: int): String;
    public native function getLineLength(lineIndex: int): int;
    public function getLineMetrics(lineIndex: int): TextLineMetrics {
        var m: Array = this._getLineMetrics(lineIndex);
        return new TextLineMetrics(m[0], m[1], m[2], m[3], m[4], m[5]);
    }
    private native function _getLineMetrics(lineIndex: int): Array;
    public native function get numLines(): int;
    public native function get textColor(): uint;
    public native function set textColor(value: uint): void;
    public native function get borderColor(): uint;
    public native function set borderColor(value: uint): void;
    public native function get backgroundColor(): uint;
    public native function set backgroundColor(value: uint): void;
    public native function getRawText(): String;
    public native function get text(): String;
    public native function set text(value: String): void;
    public native function get htmlText(): String;
    public native function set htmlText(value: String): void;
    public native function get restrict(): String;
    public native function set restrict(value: String): void;
    public native function get autoSize(): String;
    public native function set autoSize(value: String): void;
    public native function get alwaysShowSelection(): Boolean;
    public native function set alwaysShowSelection(value: Boolean): void;
    public native function get gridFitType(): String;
    public native function set gridFitType(value: String): void;
    public native function get antiAliasType(): String;
    public native function set antiAliasType(value: String): void;
    public native function get thickness(): Number;
    public native function set thickness(value: Number): void;
    public native function get sharpness(): Number;
    public native function set sharpness(value: Number): void;
    public static native function isFontCompatible(fontName: String, fontStyle: String): Boolean;
    public native function getTextFormat(beginIndex: int = -1, endIndex: int = -1): TextFormat;
    public native function get defaultTextFormat(): TextFormat;
    public native function set defaultTextFormat(format: TextFormat): void;
    public native function setTextFormat(format: TextFormat, beginIndex: int = -1, endIndex: int = -1): void;
    public native function get selectionBeginIndex(): int;
    public native function get selectionEndIndex(): int;
    public native function get caretIndex(): int;
    public native function setSelection(beginIndex: int, endIndex: int): void;
    public function getTextRuns(beginIndex: int = 0, endIndex: int = 2147483647): Array {
        var flat: Array = this._getTextRuns(beginIndex, endIndex);
        var runs: Array = [];
        for (var i: int = 0; i + 2 < flat.length; i += 3) runs.push(new TextRun(flat[i], flat[i + 1], flat[i + 2]));
        return runs;
    }
    private native function _getTextRuns(beginIndex: int, endIndex: int): Array;
    public native function getImageReference(id: String): DisplayObject;
}

// The measures of one line of a field, in pixels.
public class TextLineMetrics {
    public var x: Number;
    public var width: Number;
    public var height: Number;
    public var ascent: Number;
    public var descent: Number;
    public var leading: Number;
    public function TextLineMetrics(x: Number, width: Number, height: Number, ascent: Number, descent: Number,
                                    leading: Number) {
        this.x = x;
        this.width = width;
        this.height = height;
        this.ascent = ascent;
        this.descent = descent;
        this.leading = leading;
    }
}

// One formatting run of a field: its range and its format.
public class TextRun {
    public var beginIndex: int;
    public var endIndex: int;
    public var textFormat: TextFormat;
    public function TextRun(beginIndex: int, endIndex: int, textFormat: TextFormat) {
        this.beginIndex = beginIndex;
        this.endIndex = endIndex;
        this.textFormat = textFormat;
    }
}

}
