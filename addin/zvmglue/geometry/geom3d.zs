// The 3-D geometry classes: Vector3D as plain slots, Matrix3D over sixteen floats of its native
// object (Matrix3DGlue) and the projections of Utils3D (Utils3DGlue).
package zorvel.geom {

public class Vector3D {
    public var x: Number;
    public var y: Number;
    public var z: Number;
    public var w: Number;

    public function Vector3D(x: Number = 0, y: Number = 0, z: Number = 0, w: Number = 0) {
        this.x = x;
        this.y = y;
        this.z = z;
        this.w = w;
    }
    public function clone(): Vector3D { return new Vector3D(this.x, this.y, this.z, this.w); }
    public function toString(): String {
        return "Vector3D(" + this.x + ", " + this.y + ", " + this.z + ")";
    }
}

public final class Orientation3D {
    public static const EULER_ANGLES: String = "eulerAngles";
    public static const AXIS_ANGLE: String = "axisAngle";
    public static const QUATERNION: String = "quaternion";
}

[native(cls="Matrix3DClass", instance="Matrix3DObject")]
public class Matrix3D {
    public function Matrix3D(v: Vector.<Number> = null) { this._init(v); }
    private native function _init(v: Vector.<Number>): void;

    public function clone(): Matrix3D {
        var copy: Matrix3D = new Matrix3D();
        copy.copyFrom(this);
        return copy;
    }
    public native function copyFrom(sourceMatrix3D: Matrix3D): void;
    public native function copyToMatrix3D(dest: Matrix3D): void;
    public native function get rawData(): Vector.<Number>;
    public native function set rawData(v: Vector.<Number>): void;
    public native function copyRawDataFrom(vector: Vector.<Number>, index: uint = 0, transpose: Boolean = false): void;
    public native function copyRawDataTo(vector: Vector.<Number>, index: uint = 0, transpose: Boolean = false): void;
    public native function copyRowTo(row: uint, vector3D: Vector3D): void;
    public native function copyRowFrom(row: uint, vector3D: Vector3D): void;
    public native function copyColumnTo(column: uint, vector3D: Vector3D): void;
    public native function copyColumnFrom(column: uint, vector3D: Vector3D): void;

    public native function append(lhs: Matrix3D): void;
    public native function prepend(rhs: Matrix3D): void;
    public native function appendTranslation(x: Number, y: Number, z: Number): void;
    public native function prependTranslation(x: Number, y: Number, z: Number): void;
    public native function appendScale(xScale: Number, yScale: Number, zScale: Number): void;
    public native function prependScale(xScale: Number, yScale: Number, zScale: Number): void;
    public native function appendRotation(degrees: Number, axis: Vector3D, pivotPoint: Vector3D = null): void;
    public native function prependRotation(degrees: Number, axis: Vector3D, pivotPoint: Vector3D = null): void;
    public native function invert(): Boolean;
    public native function identity(): void;
    public native function transpose(): void;
    public native function get determinant(): Number;
    public native function get position(): Vector3D;
    public native function set position(pos: Vector3D): void;
    public native function transformVector(v: Vector3D): Vector3D;
    public native function deltaTransformVector(v: Vector3D): Vector3D;
    public native function transformVectors(vin: Vector.<Number>, vout: Vector.<Number>): void;

    public function decompose(orientationStyle: String = "eulerAngles"): Vector.<Vector3D> {
        var n: Vector.<Number> = new Vector.<Number>(12);
        this._decompose(orientationStyle, n);
        var out: Vector.<Vector3D> = new Vector.<Vector3D>();
        out.push(new Vector3D(n[0], n[1], n[2], n[3]));
        out.push(new Vector3D(n[4], n[5], n[6], n[7]));
        out.push(new Vector3D(n[8], n[9], n[10], n[11]));
        return out;
    }
    private native function _decompose(orientationStyle: String, out: Vector.<Number>): void;

    public function recompose(components: Vector.<Vector3D>, orientationStyle: String = "eulerAngles"): Boolean {
        this._checkComponents(components, orientationStyle);
        if (components.length < 3) return false;
        var t: Vector3D = components[0];
        var r: Vector3D = components[1];
        var s: Vector3D = components[2];
        if (t == null || r == null || s == null) return false;
        return this._recompose(t, r, s, orientationStyle);
    }
    private native function _checkComponents(components: Object, orientationStyle: String): void;
    private native function _recompose(t: Vector3D, r: Vector3D, s: Vector3D, orientationStyle: String): Boolean;

    public native function pointAt(pos: Vector3D, at: Vector3D = null, up: Vector3D = null): void;
    public native function interpolateTo(toMat: Matrix3D, percent: Number): void;
    public static native function interpolate(thisMat: Matrix3D, toMat: Matrix3D, percent: Number): Matrix3D;
}

[native(cls="Utils3DClass", construct="none")]
public final class Utils3D {
    public static native function projectVector(m: Matrix3D, v: Vector3D): Vector3D;
    public static native function projectVectors(m: Matrix3D, verts: Vector.<Number>, projectedVerts: Vector.<Number>,
                                                 uvts: Vector.<Number>): void;
    public static native function pointTowards(percent: Number, m: Matrix3D, pos: Vector3D, at: Vector3D = null,
                                               up: Vector3D = null): Matrix3D;
}

}
