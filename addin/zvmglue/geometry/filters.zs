// The bitmap filters as script objects: every property reads or writes a field of the native
// filter inside the object (the natives in FilterGlue); constructors and clone only assign.
package zorvel.filters {

import zorvel.display.BitmapData;
import zorvel.display.Shader;
import zorvel.geom.Point;
import zorvel.geom.Rectangle;

[native(cls="BitmapFilterClass", instance="BitmapFilterObject", construct="abstract")]
public class BitmapFilter {
    public function BitmapFilter() {}
    public function clone(): BitmapFilter { return null; }
}

public final class BitmapFilterQuality {
    public static const LOW: int = 1;
    public static const MEDIUM: int = 2;
    public static const HIGH: int = 3;
}

public final class BitmapFilterType {
    public static const INNER: String = "inner";
    public static const OUTER: String = "outer";
    public static const FULL: String = "full";
}

[native(cls="BlurFilterClass", instance="BlurFilterObject")]
public final class BlurFilter extends BitmapFilter {
    public function BlurFilter(blurX: Number = 4.0, blurY: Number = 4.0, quality: int = 1) {
        super();
        this.blurX = blurX;
        this.blurY = blurY;
        this.quality = quality;
    }
    public native function get blurX(): Number;
    public native function set blurX(value: Number): void;
    public native function get blurY(): Number;
    public native function set blurY(value: Number): void;
    public native function get quality(): int;
    public native function set quality(value: int): void;
    override public function clone(): BitmapFilter { return new BlurFilter(this.blurX, this.blurY, this.quality); }
}

[native(cls="DropShadowFilterClass", instance="DropShadowFilterObject")]
public class DropShadowFilter extends BitmapFilter {
    public function DropShadowFilter(distance: Number = 4.0, angle: Number = 45, color: uint = 0, alpha: Number = 1.0,
                                     blurX: Number = 4.0, blurY: Number = 4.0, strength: Number = 1.0,
                                     quality: int = 1, inner: Boolean = false, knockout: Boolean = false,
                                     hideObject: Boolean = false) {
        super();
        this.distance = distance;
        this.angle = angle;
        this.color = color;
        this.alpha = alpha;
        this.blurX = blurX;
        this.blurY = blurY;
        this.quality = quality;
        this.strength = strength;
        this.inner = inner;
        this.knockout = knockout;
        this.hideObject = hideObject;
    }
    public native function get distance(): Number;
    public native function set distance(value: Number): void;
    public native function get angle(): Number;
    public native function set angle(value: Number): void;
    public native function get color(): uint;
    public native function set color(value: uint): void;
    public native function get alpha(): Number;
    public native function set alpha(value: Number): void;
    public native function get blurX(): Number;
    public native function set blurX(value: Number): void;
    public native function get blurY(): Number;
    public native function set blurY(value: Number): void;
    public native function get strength(): Number;
    public native function set strength(value: Number): void;
    public native function get quality(): int;
    public native function set quality(value: int): void;
    public native function get inner(): Boolean;
    public native function set inner(value: Boolean): void;
    public native function get knockout(): Boolean;
    public native function set knockout(value: Boolean): void;
    public native function get hideObject(): Boolean;
    public native function set hideObject(value: Boolean): void;
    override public function clone(): BitmapFilter {
        return new DropShadowFilter(this.distance, this.angle, this.color, this.alpha, this.blurX, this.blurY,
                                    this.strength, this.quality, this.inner, this.knockout, this.hideObject);
    }
}

[native(cls="GlowFilterClass", instance="GlowFilterObject")]
public final class GlowFilter extends DropShadowFilter {
    public function GlowFilter(color: uint = 0xFF0000, alpha: Number = 1.0, blurX: Number = 6.0, blurY: Number = 6.0,
                               strength: Number = 2, quality: int = 1, inner: Boolean = false,
                               knockout: Boolean = false) {
        super();
        this.color = color;
        this.alpha = alpha;
        this.blurX = blurX;
        this.blurY = blurY;
        this.quality = quality;
        this.strength = strength;
        this.inner = inner;
        this.knockout = knockout;
    }
    override public function clone(): BitmapFilter {
        return new GlowFilter(this.color, this.alpha, this.blurX, this.blurY, this.strength, this.quality, this.inner,
                              this.knockout);
    }
}

[native(cls="ColorMatrixFilterClass", instance="ColorMatrixFilterObject")]
public final class ColorMatrixFilter extends BitmapFilter {
    public function ColorMatrixFilter(matrix: Array = null) {
        super();
        if (matrix != null) this.matrix = matrix;
    }
    public native function get matrix(): Array;
    public native function set matrix(value: Array): void;
    override public function clone(): BitmapFilter { return new ColorMatrixFilter(this.matrix); }
}

[native(cls="BevelFilterClass", instance="BevelFilterObject")]
public final class BevelFilter extends BitmapFilter {
    public function BevelFilter(distance: Number = 4.0, angle: Number = 45, highlightColor: uint = 0xFFFFFF,
                                highlightAlpha: Number = 1.0, shadowColor: uint = 0, shadowAlpha: Number = 1.0,
                                blurX: Number = 4.0, blurY: Number = 4.0, strength: Number = 1, quality: int = 1,
                                type: String = "inner", knockout: Boolean = false) {
        super();
        this.distance = distance;
        this.angle = angle;
        this.highlightColor = highlightColor;
        this.highlightAlpha = highlightAlpha;
        this.shadowColor = shadowColor;
        this.shadowAlpha = shadowAlpha;
        this.blurX = blurX;
        this.blurY = blurY;
        this.quality = quality;
        this.strength = strength;
        this.type = type;
        this.knockout = knockout;
    }
    public native function get distance(): Number;
    public native function set distance(value: Number): void;
    public native function get angle(): Number;
    public native function set angle(value: Number): void;
    public native function get highlightColor(): uint;
    public native function set highlightColor(value: uint): void;
    public native function get highlightAlpha(): Number;
    public native function set highlightAlpha(value: Number): void;
    public native function get shadowColor(): uint;
    public native function set shadowColor(value: uint): void;
    public native function get shadowAlpha(): Number;
    public native function set shadowAlpha(value: Number): void;
    public native function get blurX(): Number;
    public native function set blurX(value: Number): void;
    public native function get blurY(): Number;
    public native function set blurY(value: Number): void;
    public native function get strength(): Number;
    public native function set strength(value: Number): void;
    public native function get quality(): int;
    public native function set quality(value: int): void;
    public native function get type(): String;
    public native function set type(value: String): void;
    public native function get knockout(): Boolean;
    public native function set knockout(value: Boolean): void;
    override public function clone(): BitmapFilter {
        return new BevelFilter(this.distance, this.angle, this.highlightColor, this.highlightAlpha, this.shadowColor,
                               this.shadowAlpha, this.blurX, this.blurY, this.strength, this.quality, this.type,
                               this.knockout);
    }
}

[native(cls="GradientGlowFilterClass", instance="GradientGlowFilterObject")]
public final class GradientGlowFilter extends BitmapFilter {
    public function GradientGlowFilter(distance: Number = 4.0, angle: Number = 45, colors: Array = null, alphas: Array = null,
                           ratios: Array = null, blurX: Number = 4.0, blurY: Number = 4.0, strength: Number = 1,
                           quality: int = 1, type: String = "inner", knockout: Boolean = false) {
        super();
        this.distance = distance;
        this.angle = angle;
        if (colors != null) this.colors = colors;
        if (alphas != null) this.alphas = alphas;
        if (ratios != null) this.ratios = ratios;
        this.blurX = blurX;
        this.blurY = blurY;
        this.quality = quality;
        this.strength = strength;
        this.type = type;
        this.knockout = knockout;
    }
    public native function get distance(): Number;
    public native function set distance(value: Number): void;
    public native function get angle(): Number;
    public native function set angle(value: Number): void;
    public native function get colors(): Array;
    public native function set colors(value: Array): void;
    public native function get alphas(): Array;
    public native function set alphas(value: Array): void;
    public native function get ratios(): Array;
    public native function set ratios(value: Array): void;
    public native function get blurX(): Number;
    public native function set blurX(value: Number): void;
    public native function get blurY(): Number;
    public native function set blurY(value: Number): void;
    public native function get strength(): Number;
    public native function set strength(value: Number): void;
    public native function get quality(): int;
    public native function set quality(value: int): void;
    public native function get type(): String;
    public native function set type(value: String): void;
    public native function get knockout(): Boolean;
    public native function set knockout(value: Boolean): void;
    override public function clone(): BitmapFilter {
        return new GradientGlowFilter(this.distance, this.angle, this.colors, this.alphas, this.ratios, this.blurX, this.blurY,
                          this.strength, this.quality, this.type, this.knockout);
    }
}

[native(cls="GradientBevelFilterClass", instance="GradientBevelFilterObject")]
public final class GradientBevelFilter extends BitmapFilter {
    public function GradientBevelFilter(distance: Number = 4.0, angle: Number = 45, colors: Array = null, alphas: Array = null,
                           ratios: Array = null, blurX: Number = 4.0, blurY: Number = 4.0, strength: Number = 1,
                           quality: int = 1, type: String = "inner", knockout: Boolean = false) {
        super();
        this.distance = distance;
        this.angle = angle;
        if (colors != null) this.colors = colors;
        if (alphas != null) this.alphas = alphas;
        if (ratios != null) this.ratios = ratios;
        this.blurX = blurX;
        this.blurY = blurY;
        this.quality = quality;
        this.strength = strength;
        this.type = type;
        this.knockout = knockout;
    }
    public native function get distance(): Number;
    public native function set distance(value: Number): void;
    public native function get angle(): Number;
    public native function set angle(value: Number): void;
    public native function get colors(): Array;
    public native function set colors(value: Array): void;
    public native function get alphas(): Array;
    public native function set alphas(value: Array): void;
    public native function get ratios(): Array;
    public native function set ratios(value: Array): void;
    public native function get blurX(): Number;
    public native function set blurX(value: Number): void;
    public native function get blurY(): Number;
    public native function set blurY(value: Number): void;
    public native function get strength(): Number;
    public native function set strength(value: Number): void;
    public native function get quality(): int;
    public native function set quality(value: int): void;
    public native function get type(): String;
    public native function set type(value: String): void;
    public native function get knockout(): Boolean;
    public native function set knockout(value: Boolean): void;
    override public function clone(): BitmapFilter {
        return new GradientBevelFilter(this.distance, this.angle, this.colors, this.alphas, this.ratios, this.blurX, this.blurY,
                          this.strength, this.quality, this.type, this.knockout);
    }
}

[native(cls="ConvolutionFilterClass", instance="ConvolutionFilterObject")]
public final class ConvolutionFilter extends BitmapFilter {
    public function ConvolutionFilter(matrixX: Number = 0, matrixY: Number = 0, matrix: Array = null,
                                      divisor: Number = 1.0, bias: Number = 0.0, preserveAlpha: Boolean = true,
                                      clamp: Boolean = true, color: uint = 0, alpha: Number = 0.0) {
        super();
        this.matrixX = matrixX;
        this.matrixY = matrixY;
        if (matrix != null) this.matrix = matrix;
        this.divisor = divisor;
        this.bias = bias;
        this.preserveAlpha = preserveAlpha;
        this.clamp = clamp;
        this.color = color;
        this.alpha = alpha;
    }
    public native function get matrixX(): Number;
    public native function set matrixX(value: Number): void;
    public native function get matrixY(): Number;
    public native function set matrixY(value: Number): void;
    public native function get matrix(): Array;
    public native function set matrix(value: Array): void;
    public native function get divisor(): Number;
    public native function set divisor(value: Number): void;
    public native function get bias(): Number;
    public native function set bias(value: Number): void;
    public native function get preserveAlpha(): Boolean;
    public native function set preserveAlpha(value: Boolean): void;
    public native function get clamp(): Boolean;
    public native function set clamp(value: Boolean): void;
    public native function get color(): uint;
    public native function set color(value: uint): void;
    public native function get alpha(): Number;
    public native function set alpha(value: Number): void;
    override public function clone(): BitmapFilter {
        return new ConvolutionFilter(this.matrixX, this.matrixY, this.matrix, this.divisor, this.bias,
                                     this.preserveAlpha, this.clamp, this.color, this.alpha);
    }
}

[native(cls="DisplacementMapFilterClass", instance="DisplacementMapFilterObject")]
public final class DisplacementMapFilter extends BitmapFilter {
    public function DisplacementMapFilter(mapBitmap: BitmapData = null, mapPoint: Point = null, componentX: uint = 0,
                                          componentY: uint = 0, scaleX: Number = 0.0, scaleY: Number = 0.0,
                                          mode: String = "wrap", color: uint = 0, alpha: Number = 0.0) {
        super();
        if (mapBitmap != null) this.mapBitmap = mapBitmap;
        if (mapPoint != null) this.mapPoint = mapPoint;
        this.componentX = componentX;
        this.componentY = componentY;
        this.scaleX = scaleX;
        this.scaleY = scaleY;
        this.mode = mode;
        this.color = color;
        this.alpha = alpha;
    }
    public native function get mapBitmap(): BitmapData;
    public native function set mapBitmap(value: BitmapData): void;
    public native function get mapPoint(): Point;
    public native function set mapPoint(value: Point): void;
    public native function get componentX(): uint;
    public native function set componentX(value: uint): void;
    public native function get componentY(): uint;
    public native function set componentY(value: uint): void;
    public native function get scaleX(): Number;
    public native function set scaleX(value: Number): void;
    public native function get scaleY(): Number;
    public native function set scaleY(value: Number): void;
    public native function get mode(): String;
    public native function set mode(value: String): void;
    public native function get color(): uint;
    public native function set color(value: uint): void;
    public native function get alpha(): Number;
    public native function set alpha(value: Number): void;
    override public function clone(): BitmapFilter {
        return new DisplacementMapFilter(this.mapBitmap, this.mapPoint, this.componentX, this.componentY, this.scaleX,
                                         this.scaleY, this.mode, this.color, this.alpha);
    }
}

// No clone of its own: BitmapFilter's gives null.
[native(cls="ShaderFilterClass", instance="ShaderFilterObject")]
public class ShaderFilter extends BitmapFilter {
    public function ShaderFilter(shader: Shader = null) {
        super();
        if (shader) this.shader = shader;
    }
    public native function get shader(): Shader;
    public native function set shader(value: Shader): void;
    private native function get _extendBy(): Rectangle;
    private native function set _extendBy(value: Rectangle): void;
    // Each extension is an edge of _extendBy; setting one keeps the opposite edge.
    public function get leftExtension(): int { return int(_extendBy.x); }
    public function set leftExtension(value: int): void {
        var r: Rectangle = _extendBy;
        r.width = r.x + r.width - value;
        r.x = value;
        _extendBy = r;
    }
    public function get topExtension(): int { return int(_extendBy.y); }
    public function set topExtension(value: int): void {
        var r: Rectangle = _extendBy;
        r.height = r.y + r.height - value;
        r.y = value;
        _extendBy = r;
    }
    public function get rightExtension(): int {
        var r: Rectangle = _extendBy;
        return int(r.x + r.width);
    }
    public function set rightExtension(value: int): void {
        var r: Rectangle = _extendBy;
        r.width = value - r.x;
        _extendBy = r;
    }
    public function get bottomExtension(): int {
        var r: Rectangle = _extendBy;
        return int(r.y + r.height);
    }
    public function set bottomExtension(value: int): void {
        var r: Rectangle = _extendBy;
        r.height = value - r.y;
        _extendBy = r;
    }
}

public final class DisplacementMapFilterMode {
    public static const WRAP: String = "wrap";
    public static const CLAMP: String = "clamp";
    public static const IGNORE: String = "ignore";
    public static const COLOR: String = "color";
}

}
