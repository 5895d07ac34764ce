// Font: the fonts script can see: those its movie defines, those script registered from classes
// bound to font characters, and the platform's device fonts.
package zorvel.text {

[native(cls="FontClass", instance="FontObject")]
public class Font {
    internal var _fontName: String = null;
    internal var _fontStyle: String = null;
    internal var _fontType: String = null;
    private var _filled: Boolean = false;

    // Fonts registered by script, by "name style", one table for outline fonts and one for the
    // others; a later registration of the same key replaces the earlier.
    private static var _registeredCFF: Object = {};
    private static var _registered: Object = {};

    public function Font() {}

    // The platform's device-font names, sorted; none when the player forbids listing them.
    private static native function _deviceFontNames(): Array;
    // Name, style and type of each named font the calling movie and the movies loaded below it
    // define, one after the other.
    private static native function _movieFonts(): Array;
    // Name, style and type of the font character bound to the class, or null.
    private static native function _classFont(font: Class): Array;
    // Whether the font character bound to the class, else the calling movie's font of the name,
    // style and type, has a glyph for every character of str.
    private static native function _fontHasGlyphs(font: Class, name: String, style: String, type: String,
                                                  str: String): Boolean;

    // A font of a class bound to a font character takes that character's description.
    private function fill(): void {
        if (this._filled) return;
        this._filled = true;
        if (this._fontName != null) return;
        var found: Array = Font._classFont(Object(this).constructor as Class);
        if (found != null) this.take(found, 0);
    }
    private function take(description: Array, at: int): void {
        this._fontName = description[at];
        this._fontStyle = description[at + 1];
        this._fontType = description[at + 2];
        this._filled = true;
    }

    public function get fontName(): String { this.fill(); return this._fontName; }
    public function get fontStyle(): String { this.fill(); return this._fontStyle; }
    public function get fontType(): String { this.fill(); return this._fontType; }

    // Every character of the text has a glyph in the font character (device fonts have none here).
    public function hasGlyphs(str: String): Boolean {
        if (str == null) Error.throwError(TypeError, 2007, "string");
        this.fill();
        if (this._fontName == null || this._fontType == "device") return false;
        return Font._fontHasGlyphs(Object(this).constructor as Class, this._fontName, this._fontStyle, this._fontType,
                                   str);
    }

    public static function enumerateFonts(enumerateDeviceFonts: Boolean = false): Array {
        var out: Array = [];
        var own: Array = Font._movieFonts();
        for (var m: int = 0; m + 2 < own.length; m += 3) {
            var movieFont: Font = new Font();
            movieFont.take(own, m);
            out.push(movieFont);
        }
        var key: String;
        for (key in Font._registeredCFF) out.push(Font._registeredCFF[key]);
        for (key in Font._registered) out.push(Font._registered[key]);
        if (enumerateDeviceFonts) {
            var names: Array = Font._deviceFontNames();
            for (var i: int = 0; i < names.length; i++) {
                var font: Font = new Font();
                font.take([names[i], "regular", "device"], 0);
                out.push(font);
            }
        }
        out.sortOn("fontName", Array.CASEINSENSITIVE);
        return out;
    }

    public static function registerFont(font: Class): void {
        if (font == null) Error.throwError(TypeError, 2007, "font");
        var found: Array = Font._classFont(font);
        if (found == null) Error.throwError(ArgumentError, 1508, "font");
        var made: Font = Font(new font());
        made.take(found, 0);
        var table: Object = made._fontType == "embeddedCFF" ? Font._registeredCFF : Font._registered;
        table[made._fontName + " " + made._fontStyle] = made;
    }
}

}
