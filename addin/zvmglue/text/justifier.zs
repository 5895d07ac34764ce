// How text-engine lines are justified: the base class with the locale and the line
// justification, spacing for scripts with spaces, and the East Asian styles.
package zorvel.text.engine {

import zorvel.utils.TypeDescription;

public class TextJustifier {
    internal var _locale: String;
    // 0 unjustified, 1 allButLast, 2 allIncludingLast, 3 allButMandatoryBreak.
    internal var _lineJustification: int = 0;

    public function TextJustifier(locale: String, lineJustification: String) {
        if (TypeDescription.getQualifiedClassName(this) == "zorvel.text.engine::TextJustifier")
            Error.throwError(ArgumentError, 2012);
        this.setLocale(locale);
        this.lineJustification = lineJustification;
    }

    public static function getJustifierForLocale(locale: String): TextJustifier {
        if (locale == null || locale.length < 2) Error.throwError(ArgumentError, 2004);
        var language: String = locale.substr(0, 2);
        if (language == "zh" || language == "ja" || language == "ko") return new EastAsianJustifier(locale);
        return new SpaceJustifier(locale);
    }

    public function get locale(): String { return this._locale; }

    protected final function setLocale(value: String): void {
        if (value == null) Error.throwError(TypeError, 2007, "locale");
        if (value.length < 2) Error.throwError(ArgumentError, 2004);
        this._locale = value;
    }

    public function get lineJustification(): String {
        switch (this._lineJustification) {
        case 0: return "unjustified";
        case 1: return "allButLast";
        case 2: return "allIncludingLast";
        case 3: return "allButMandatoryBreak";
        }
        return null;
    }
    public function set lineJustification(value: String): void {
        if (value == null) Error.throwError(TypeError, 2007, "lineJustification");
        var kind: int;
        if (value == "unjustified") kind = 0;
        else if (value == "allButLast") kind = 1;
        else if (value == "allIncludingLast") kind = 2;
        else if (value == "allButMandatoryBreak") kind = 3;
        else Error.throwError(ArgumentError, 2008);
        this._lineJustification = kind;
    }

    public function clone(): TextJustifier { return null; }
}

public final class SpaceJustifier extends TextJustifier {
    internal var _letterSpacing: Boolean = false;
    internal var _minimumSpacing: Number = 0.5;
    internal var _optimumSpacing: Number = 1.0;
    internal var _maximumSpacing: Number = 1.5;

    public function SpaceJustifier(locale: String = "en", lineJustification: String = "unjustified",
                                   letterSpacing: Boolean = false) {
        super(locale, lineJustification);
        this._letterSpacing = letterSpacing;
    }

    public function get letterSpacing(): Boolean { return this._letterSpacing; }
    public function set letterSpacing(value: Boolean): void { this._letterSpacing = value; }

    public function get minimumSpacing(): Number { return this._minimumSpacing; }
    public function set minimumSpacing(value: Number): void {
        if (value < 0 || value > this._optimumSpacing) Error.throwError(ArgumentError, 2004);
        this._minimumSpacing = value;
    }
    public function get optimumSpacing(): Number { return this._optimumSpacing; }
    public function set optimumSpacing(value: Number): void {
        if (value < this._minimumSpacing || value > this._maximumSpacing) Error.throwError(ArgumentError, 2004);
        this._optimumSpacing = value;
    }
    public function get maximumSpacing(): Number { return this._maximumSpacing; }
    public function set maximumSpacing(value: Number): void {
        if (value < this._optimumSpacing) Error.throwError(ArgumentError, 2004);
        this._maximumSpacing = value;
    }

    internal function cloneSpacing(other: SpaceJustifier): void {
        this._minimumSpacing = other._minimumSpacing;
        this._optimumSpacing = other._optimumSpacing;
        this._maximumSpacing = other._maximumSpacing;
    }

    override public function clone(): TextJustifier {
        var copy: SpaceJustifier = new SpaceJustifier(this.locale, this.lineJustification, this._letterSpacing);
        copy.cloneSpacing(this);
        return copy;
    }
}

public final class EastAsianJustifier extends TextJustifier {
    // 0 pushInKinsoku, 1 pushOutOnly, 2 prioritizeLeastAdjustment.
    internal var _justificationStyle: int = 0;
    internal var _composeTrailingIdeographicSpaces: Boolean = false;

    public function EastAsianJustifier(locale: String = "ja", lineJustification: String = "allButLast",
                                       justificationStyle: String = "pushInKinsoku") {
        super(locale, lineJustification);
        this.justificationStyle = justificationStyle;
    }

    public function get justificationStyle(): String {
        switch (this._justificationStyle) {
        case 0: return "pushInKinsoku";
        case 1: return "pushOutOnly";
        case 2: return "prioritizeLeastAdjustment";
        }
        return null;
    }
    public function set justificationStyle(value: String): void {
        if (value == null) Error.throwError(TypeError, 2007, "justificationStyle");
        var style: int;
        if (value == "pushInKinsoku") style = 0;
        else if (value == "pushOutOnly") style = 1;
        else if (value == "prioritizeLeastAdjustment") style = 2;
        else Error.throwError(ArgumentError, 2008);
        this._justificationStyle = style;
    }

    public function get composeTrailingIdeographicSpaces(): Boolean { return this._composeTrailingIdeographicSpaces; }
    public function set composeTrailingIdeographicSpaces(value: Boolean): void {
        this._composeTrailingIdeographicSpaces = value;
    }

    override public function clone(): TextJustifier {
        var copy: EastAsianJustifier = new EastAsianJustifier(this.locale, this.lineJustification,
                                                              this.justificationStyle);
        copy._composeTrailingIdeographicSpaces = this._composeTrailingIdeographicSpaces;
        return copy;
    }
}

}
