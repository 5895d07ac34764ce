// StyleSheet: named styles from CSS text or from script objects. The raw styles are kept here;
// the natives read CSS text, font lists and colours and keep the converted table that text fields
// look styles up in.
package zorvel.text {

import zorvel.events.EventDispatcher;
import zorvel.text.TextFormat;

[native(cls="StyleSheetClass", instance="StyleSheetObject")]
public dynamic class StyleSheet extends EventDispatcher {
    private var _css: Object;

    public function StyleSheet() {
        super();
        _css = {};
    }

    public function getStyle(styleName: String): Object {
        return this._copy(_css[styleName.toLowerCase()]);
    }
    public function setStyle(styleName: String, styleObject: Object): void {
        var name: String = styleName.toLowerCase();
        if (styleObject == null) {
            delete _css[name];
        } else {
            _css[name] = this._copy(styleObject);
        }
        this._apply();
    }
    public function clear(): void {
        _css = {};
        this._apply();
    }
    public function get styleNames(): Array {
        var names: Array = [];
        for (var name: String in _css) names.push(name);
        return names;
    }
    public function parseCSS(CSSText: String): void {
        var parsed: Object = this._parseCSSInternal(CSSText);
        if (parsed == null) return;
        for (var name: String in parsed) _css[name] = this._copy(parsed[name]);
        this._apply();
    }

    // The styles as TextFormats, by name, for the text fields that use this sheet.
    private function _apply(): void {
        var table: Object = {};
        var names: Array = [];
        var formats: Array = [];
        for (var name: String in this._css) {
            var style: Object = this._css[name];
            var keys: Array = [];
            var values: Array = [];
            for (var key: String in style) {
                keys.push(key);
                values.push(String(style[key]));
            }
            var format: TextFormat = this._transform(keys, values);
            table[name] = format;
            names.push(name);
            formats.push(format);
        }
        this._styles = table;
        this._update(names, formats);
    }

    private function _copy(o: Object): Object {
        if (o == null) return null;
        var copy: Object = {};
        for (var key: String in o) copy[key] = o[key];
        return copy;
    }

    private native function get _styles(): Object;
    private native function set _styles(value: Object): void;
    private native function _update(names: Array, formats: Array): void;
    private native function _transform(names: Array, values: Array): TextFormat;
    private native function _parseCSSInternal(cssText: String): Object;
    private native function _parseCSSFontFamily(fontFamily: String): String;
    private native function _parseColor(color: String): uint;
}

}
