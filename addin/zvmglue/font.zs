// Font: the fonts script can see. Device fonts come from the platform's list; fonts of movies and
// fonts registered from classes need the font characters bound to classes, which the host does
// not look up yet.
package zorvel.text {

[native(cls="FontClass", instance="FontObject")]
public class Font {
    internal var _fontName: String = null;
    internal var _fontStyle: String = null;
    internal var _fontType: String = null;

    public function Font() {}

    // The platform's device-font names, sorted; none when the player forbids listing them.
    private static native function _deviceFontNames(): Array;

    public function get fontName(): String { return this._fontName; }
    public function get fontStyle(): String { return this._fontStyle; }
    public function get fontType(): String { return this._fontType; }

    // Without a font character behind it a font has no glyphs to look up.
    public function hasGlyphs(str: String): Boolean {
        if (str == null) Error.throwError(TypeError, 2007, "string");
        return false;
    }

    public static function enumerateFonts(enumerateDeviceFonts: Boolean = false): Array {
        var out: Array = [];
        if (enumerateDeviceFonts) {
            var names: Array = Font._deviceFontNames();
            for (var i: int = 0; i < names.length; i++) {
                var font: Font = new Font();
                font._fontName = names[i];
                font._fontStyle = "regular";
                font._fontType = "device";
                out.push(font);
            }
        }
        out.sortOn("fontName", Array.CASEINSENSITIVE);
        return out;
    }

    public static function registerFont(font: Class): void {
        if (font == null) Error.throwError(TypeError, 2007, "font");
        Error.throwError(ArgumentError, 1508, "font");
    }
}

}
