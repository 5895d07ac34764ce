// TextRenderer: the player-wide settings of the outline-font glyph renderer (TextRendererGlue);
// only statics. CSMSettings is one row of an advanced anti-aliasing table.
package zorvel.text {

[native(cls="TextRendererClass", construct="none")]
public final class TextRenderer {
    public static function get antiAliasType(): String { return TextRenderer._getAntiAliasType(); }
    public static function set antiAliasType(value: String): void { TextRenderer._setAntiAliasType(value); }
    public static function get displayMode(): String { return TextRenderer._getDisplayMode(); }
    public static function set displayMode(value: String): void { TextRenderer._setDisplayMode(value); }
    public static function get maxLevel(): int { return TextRenderer._getMaxLevel(); }
    public static function set maxLevel(value: int): void { TextRenderer._setMaxLevel(value); }
    private static native function _getMaxLevel(): int;
    private static native function _setMaxLevel(value: int): void;
    private static native function _getAntiAliasType(): String;
    private static native function _setAntiAliasType(value: String): void;
    private static native function _getDisplayMode(): String;
    private static native function _setDisplayMode(value: String): void;
    public static native function setAdvancedAntiAliasingTable(fontName: String, fontStyle: String, colorType: String,
                                                               advancedAntiAliasingTable: Array): void;
}

public final class CSMSettings {
    public var fontSize: Number;
    public var insideCutoff: Number;
    public var outsideCutoff: Number;
    public function CSMSettings(fontSize: Number, insideCutoff: Number, outsideCutoff: Number) {
        this.fontSize = fontSize;
        this.insideCutoff = insideCutoff;
        this.outsideCutoff = outsideCutoff;
    }
}

}
