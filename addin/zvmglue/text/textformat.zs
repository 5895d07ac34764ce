// TextFormat: character and paragraph properties that are each set or absent (absent reads
// null). The values live in the native format record that text fields and style sheets read and
// fill (TextFormatGlue); property numbers follow the record's present bits.
package zorvel.text {

[native(cls="TextFormatClass", instance="TextFormatObject")]
public class TextFormat {
    public function TextFormat(font: String = null, size: Object = null, color: Object = null, bold: Object = null,
                               italic: Object = null, underline: Object = null, url: String = null,
                               target: String = null, align: String = null, leftMargin: Object = null,
                               rightMargin: Object = null, indent: Object = null, leading: Object = null) {
        this.font = font;
        this.size = size;
        this.color = color;
        this.bold = bold;
        this.italic = italic;
        this.underline = underline;
        this.url = url;
        this.target = target;
        this.align = align;
        this.leftMargin = leftMargin;
        this.rightMargin = rightMargin;
        this.indent = indent;
        this.leading = leading;
    }

    public function get font(): String { return this._get(0); }
    public function set font(value: String): void { this._set(0, value); }
    public function get size(): Object { return this._get(1); }
    public function set size(value: Object): void { this._set(1, value); }
    public function get color(): Object { return this._get(2); }
    public function set color(value: Object): void { this._set(2, value); }
    public function get bold(): Object { return this._get(3); }
    public function set bold(value: Object): void { this._set(3, value); }
    public function get italic(): Object { return this._get(4); }
    public function set italic(value: Object): void { this._set(4, value); }
    public function get underline(): Object { return this._get(5); }
    public function set underline(value: Object): void { this._set(5, value); }
    public function get url(): String { return this._get(6); }
    public function set url(value: String): void { this._set(6, value); }
    public function get target(): String { return this._get(7); }
    public function set target(value: String): void { this._set(7, value); }
    public function get align(): String { return this._get(8); }
    public function set align(value: String): void { this._set(8, value); }
    public function get leftMargin(): Object { return this._get(9); }
    public function set leftMargin(value: Object): void { this._set(9, value); }
    public function get rightMargin(): Object { return this._get(10); }
    public function set rightMargin(value: Object): void { this._set(10, value); }
    public function get indent(): Object { return this._get(11); }
    public function set indent(value: Object): void { this._set(11, value); }
    public function get leading(): Object { return this._get(12); }
    public function set leading(value: Object): void { this._set(12, value); }
    public function get blockIndent(): Object { return this._get(13); }
    public function set blockIndent(value: Object): void { this._set(13, value); }
    public function get tabStops(): Array { return this._get(14); }
    public function set tabStops(value: Array): void { this._set(14, value); }
    public function get bullet(): Object { return this._get(15); }
    public function set bullet(value: Object): void { this._set(15, value); }
    public function get kerning(): Object { return this._get(17); }
    public function set kerning(value: Object): void { this._set(17, value); }
    public function get letterSpacing(): Object { return this._get(18); }
    public function set letterSpacing(value: Object): void { this._set(18, value); }
    public native function get display(): String;
    public native function set display(value: String): void;

    private native function _get(property: int): *;
    private native function _set(property: int, value: *): void;
}

}

package zorvel.text.engine {

// A tab stop of the text engine: where it is and how text aligns on it.
[native(cls="TabStopClass", instance="TabStopObject")]
public final class TabStop {
    public function TabStop(alignment: String = "start", position: Number = 0.0, decimalAlignmentToken: String = "") {
        this.alignment = alignment;
        this.position = position;
        this.decimalAlignmentToken = decimalAlignmentToken;
    }
    public native function get alignment(): String;
    public native function set alignment(value: String): void;
    public native function get position(): Number;
    public native function set position(value: Number): void;
    public native function get decimalAlignmentToken(): String;
    public native function set decimalAlignmentToken(value: String): void;
}

}
