// A display object's placement for script: Transform reads and writes the object's display node
// (TransformGlue); Matrix and ColorTransform are plain values; PerspectiveProjection holds its
// own projection record (PerspectiveProjectionGlue).
package zorvel.geom {

import zorvel.display.DisplayObject;
import zorvel.geom.Matrix3D;
import zorvel.geom.Point;
import zorvel.geom.Rectangle;

public class Matrix {
    public var a: Number;
    public var b: Number;
    public var c: Number;
    public var d: Number;
    public var tx: Number;
    public var ty: Number;

    public function Matrix(a: Number = 1, b: Number = 0, c: Number = 0, d: Number = 1, tx: Number = 0, ty: Number = 0) {
        this.a = a;
        this.b = b;
        this.c = c;
        this.d = d;
        this.tx = tx;
        this.ty = ty;
    }
    public function clone(): Matrix { return new Matrix(this.a, this.b, this.c, this.d, this.tx, this.ty); }
    public function toString(): String {
        return "(a=" + this.a + ", b=" + this.b + ", c=" + this.c + ", d=" + this.d + ", tx=" + this.tx + ", ty=" +
               this.ty + ")";
    }
}

public class ColorTransform {
    public var redMultiplier: Number;
    public var greenMultiplier: Number;
    public var blueMultiplier: Number;
    public var alphaMultiplier: Number;
    public var redOffset: Number;
    public var greenOffset: Number;
    public var blueOffset: Number;
    public var alphaOffset: Number;

    public function ColorTransform(redMultiplier: Number = 1, greenMultiplier: Number = 1, blueMultiplier: Number = 1,
                                   alphaMultiplier: Number = 1, redOffset: Number = 0, greenOffset: Number = 0,
                                   blueOffset: Number = 0, alphaOffset: Number = 0) {
        this.redMultiplier = redMultiplier;
        this.greenMultiplier = greenMultiplier;
        this.blueMultiplier = blueMultiplier;
        this.alphaMultiplier = alphaMultiplier;
        this.redOffset = redOffset;
        this.greenOffset = greenOffset;
        this.blueOffset = blueOffset;
        this.alphaOffset = alphaOffset;
    }
}

[native(cls="TransformClass", instance="TransformObject")]
public class Transform {
    public function Transform(displayObject: DisplayObject) { this._init(displayObject); }
    private native function _init(displayObject: DisplayObject): void;

    public native function get matrix(): Matrix;
    public native function set matrix(value: Matrix): void;
    public native function get colorTransform(): ColorTransform;
    public native function set colorTransform(value: ColorTransform): void;
    public native function get concatenatedMatrix(): Matrix;
    public native function get concatenatedColorTransform(): ColorTransform;
    public native function get pixelBounds(): Rectangle;
    public native function get matrix3D(): Matrix3D;
    public native function set matrix3D(m: Matrix3D): void;
    public native function getRelativeMatrix3D(relativeTo: DisplayObject): Matrix3D;
    public native function get perspectiveProjection(): PerspectiveProjection;
    public native function set perspectiveProjection(pm: PerspectiveProjection): void;
}

[native(cls="PerspectiveProjectionClass", instance="PerspectiveProjectionObject")]
public class PerspectiveProjection {
    public function PerspectiveProjection() {}

    public native function get fieldOfView(): Number;
    public native function set fieldOfView(degrees: Number): void;
    public native function get focalLength(): Number;
    public native function set focalLength(value: Number): void;
    public function get projectionCenter(): Point {
        var centre: Vector.<Number> = new Vector.<Number>(2);
        this._getCenter(centre);
        return new Point(centre[0], centre[1]);
    }
    public native function set projectionCenter(point: Point): void;
    public native function toMatrix3D(): Matrix3D;

    private native function _getCenter(out: Vector.<Number>): void;
}

}
