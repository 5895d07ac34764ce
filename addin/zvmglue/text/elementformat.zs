// ElementFormat and FontDescription: how text-engine content is set. Enumerated properties go
// through one native per class by their number (ElementFormatGlue); every setter refuses a change
// once the object is locked.
package zorvel.text.engine {

import zorvel.geom.Rectangle;

// The measures of a format's font at its size.
public final class FontMetrics {
    public var emBox: Rectangle;
    public var strikethroughOffset: Number;
    public var strikethroughThickness: Number;
    public var underlineOffset: Number;
    public var underlineThickness: Number;
    public var subscriptOffset: Number;
    public var subscriptScale: Number;
    public var superscriptOffset: Number;
    public var superscriptScale: Number;
    public var lineGap: Number;

    public function FontMetrics(emBox: Rectangle, strikethroughOffset: Number, strikethroughThickness: Number,
                                underlineOffset: Number, underlineThickness: Number, subscriptOffset: Number,
                                subscriptScale: Number, superscriptOffset: Number, superscriptScale: Number,
                                lineGap: Number = 0.0) {
        this.emBox = emBox;
        this.strikethroughOffset = strikethroughOffset;
        this.strikethroughThickness = strikethroughThickness;
        this.underlineOffset = underlineOffset;
        this.underlineThickness = underlineThickness;
        this.subscriptOffset = subscriptOffset;
        this.subscriptScale = subscriptScale;
        this.superscriptOffset = superscriptOffset;
        this.superscriptScale = superscriptScale;
        this.lineGap = lineGap;
    }
}

[native(cls="FontDescriptionClass", instance="FontDescriptionObject")]
public final class FontDescription {
    public function FontDescription(fontName: String = "_serif", fontWeight: String = "normal",
                                    fontPosture: String = "normal", fontLookup: String = "device",
                                    renderingMode: String = "cff", cffHinting: String = "horizontalStem") {
        this.fontName = fontName;
        this.fontWeight = fontWeight;
        this.fontPosture = fontPosture;
        this.fontLookup = fontLookup;
        this.renderingMode = renderingMode;
        this.cffHinting = cffHinting;
    }

    private native function _getEnum(which: int): String;
    private native function _setEnum(which: int, value: String): void;

    public native function get fontName(): String;
    public native function set fontName(value: String): void;
    public function get fontWeight(): String { return this._getEnum(0); }
    public function set fontWeight(value: String): void { this._setEnum(0, value); }
    public function get fontPosture(): String { return this._getEnum(1); }
    public function set fontPosture(value: String): void { this._setEnum(1, value); }
    public function get fontLookup(): String { return this._getEnum(2); }
    public function set fontLookup(value: String): void { this._setEnum(2, value); }
    public function get renderingMode(): String { return this._getEnum(3); }
    public function set renderingMode(value: String): void { this._setEnum(3, value); }
    public function get cffHinting(): String { return this._getEnum(4); }
    public function set cffHinting(value: String): void { this._setEnum(4, value); }
    public native function get locked(): Boolean;
    public native function set locked(value: Boolean): void;

    public static native function isFontCompatible(fontName: String, fontWeight: String, fontPosture: String): Boolean;
    public static native function isDeviceFontCompatible(fontName: String, fontWeight: String,
                                                         fontPosture: String): Boolean;
}

[native(cls="ElementFormatClass", instance="ElementFormatObject")]
public final class ElementFormat {
    public function ElementFormat(fontDescription: FontDescription = null, fontSize: Number = 12.0, color: uint = 0,
                                  alpha: Number = 1.0, textRotation: String = "auto",
                                  dominantBaseline: String = "roman",
                                  alignmentBaseline: String = "useDominantBaseline", baselineShift: Number = 0.0,
                                  kerning: String = "on", trackingRight: Number = 0.0, trackingLeft: Number = 0.0,
                                  locale: String = "en", breakOpportunity: String = "auto",
                                  digitCase: String = "default", digitWidth: String = "default",
                                  ligatureLevel: String = "common", typographicCase: String = "default") {
        if (fontDescription != null) this.fontDescription = fontDescription;
        this.fontSize = fontSize;
        this.color = color;
        this.alpha = alpha;
        this.textRotation = textRotation;
        this.dominantBaseline = dominantBaseline;
        this.alignmentBaseline = alignmentBaseline;
        this.baselineShift = baselineShift;
        this.kerning = kerning;
        this.trackingRight = trackingRight;
        this.trackingLeft = trackingLeft;
        this.locale = locale;
        this.breakOpportunity = breakOpportunity;
        this.digitCase = digitCase;
        this.digitWidth = digitWidth;
        this.ligatureLevel = ligatureLevel;
        this.typographicCase = typographicCase;
    }

    private native function _getEnum(which: int): String;
    private native function _setEnum(which: int, value: String): void;
    // The font's values in its units: the bounding box (4), strike-out position and size,
    // underline position and thickness, subscript size and offset, superscript size and offset,
    // the line gap and the units per em.
    private native function _fontMetrics(): Array;

    public function getFontMetrics(): FontMetrics {
        var m: Array = this._fontMetrics();
        var u: Number = m[13];
        var s: Number = this.fontSize;
        return new FontMetrics(new Rectangle(m[0] * s / u, -m[3] * s / u, (m[2] - m[0]) * s / u, (m[3] - m[1]) * s / u),
                               -m[4] * s / u, m[5] * s / u, -m[6] * s / u, m[7] * s / u, m[9] / u, m[8] / u,
                               -m[11] / u, m[10] / u, m[12] * s / u);
    }

    public native function get fontDescription(): FontDescription;
    public native function set fontDescription(value: FontDescription): void;
    public native function get fontSize(): Number;
    public native function set fontSize(value: Number): void;
    public native function get color(): uint;
    public native function set color(value: uint): void;
    public native function get alpha(): Number;
    public native function set alpha(value: Number): void;
    public native function get baselineShift(): Number;
    public native function set baselineShift(value: Number): void;
    public native function get trackingRight(): Number;
    public native function set trackingRight(value: Number): void;
    public native function get trackingLeft(): Number;
    public native function set trackingLeft(value: Number): void;
    public native function get locale(): String;
    public native function set locale(value: String): void;
    public native function get locked(): Boolean;
    public native function set locked(value: Boolean): void;

    public function get textRotation(): String { return this._getEnum(0); }
    public function set textRotation(value: String): void { this._setEnum(0, value); }
    public function get dominantBaseline(): String { return this._getEnum(1); }
    public function set dominantBaseline(value: String): void { this._setEnum(1, value); }
    public function get alignmentBaseline(): String { return this._getEnum(2); }
    public function set alignmentBaseline(value: String): void { this._setEnum(2, value); }
    public function get kerning(): String { return this._getEnum(3); }
    public function set kerning(value: String): void { this._setEnum(3, value); }
    public function get breakOpportunity(): String { return this._getEnum(4); }
    public function set breakOpportunity(value: String): void { this._setEnum(4, value); }
    public function get digitCase(): String { return this._getEnum(5); }
    public function set digitCase(value: String): void { this._setEnum(5, value); }
    public function get digitWidth(): String { return this._getEnum(6); }
    public function set digitWidth(value: String): void { this._setEnum(6, value); }
    public function get ligatureLevel(): String { return this._getEnum(7); }
    public function set ligatureLevel(value: String): void { this._setEnum(7, value); }
    public function get typographicCase(): String { return this._getEnum(8); }
    public function set typographicCase(value: String): void { this._setEnum(8, value); }
}

}
