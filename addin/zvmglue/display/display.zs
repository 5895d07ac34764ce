// The display classes of the player library: each object is bound to one display node for its
// whole life (DisplayObjectGlue); containers order their children's nodes (ContainerGlue).
package zorvel.display {

import zorvel.events.EventDispatcher;
import zorvel.geom.Transform;
import zorvel.geom.Rectangle;
import zorvel.media.SoundTransform;
import zorvel.display.Stage;
import zorvel.display.LoaderInfo;
import zorvel.display.Shader;
import zorvel.geom.Point;
import zorvel.geom.Matrix;
import zorvel.geom.Vector3D;
import zorvel.display.BitmapData;
import zorvel.display.GraphicsBitmapFill;
import zorvel.display.GraphicsEndFill;
import zorvel.display.GraphicsGradientFill;
import zorvel.display.GraphicsPath;
import zorvel.display.GraphicsShaderFill;
import zorvel.display.GraphicsSolidFill;
import zorvel.display.GraphicsStroke;
import zorvel.display.GraphicsTrianglePath;
import zorvel.display.IGraphicsData;
import zorvel.display.IGraphicsFill;
import zorvel.display.IGraphicsPath;
import zorvel.display.IGraphicsStroke;
import zorvel.display.NativeMenu;
import zorvel.text.TextSnapshot;

[native(cls="DisplayObjectClass", instance="DisplayObject", construct="abstract-restricted")]
public class DisplayObject extends EventDispatcher {
    public function DisplayObject() {
        super();
        this.ctor();
    }
    private native function ctor(): void;

    public native function get name(): String;
    public native function set name(value: String): void;
    public native function get parent(): DisplayObjectContainer;
    // The stage when the object is on it, else null.
    public native function get stage(): Stage;
    // The main timeline of the movie the object belongs to (or the stage), else null.
    public native function get root(): DisplayObject;
    public native function get loaderInfo(): LoaderInfo;
    public function get mouseX(): Number { return this._getMouse(false); }
    public function get mouseY(): Number { return this._getMouse(true); }
    private native function _getMouse(vertical: Boolean): Number;
    public native function get accessibilityProperties(): *;
    public native function set accessibilityProperties(value: *): void;
    public native function get metaData(): Object;
    public native function set metaData(value: *): void;
    public native function get mask(): DisplayObject;
    public native function set mask(value: DisplayObject): void;

    public function get x(): Number { return this._getProperty(0); }
    public function set x(value: Number): void { this._setProperty(0, value); }
    public function get y(): Number { return this._getProperty(1); }
    public function set y(value: Number): void { this._setProperty(1, value); }
    public function get scaleX(): Number { return this._getProperty(2); }
    public function set scaleX(value: Number): void { this._setProperty(2, value); }
    public function get scaleY(): Number { return this._getProperty(3); }
    public function set scaleY(value: Number): void { this._setProperty(3, value); }
    public function get alpha(): Number { return this._getProperty(6); }
    public function set alpha(value: Number): void { this._setProperty(6, value); }
    public function get visible(): Boolean { return this._getProperty(7) != 0; }
    public function set visible(value: Boolean): void { this._setProperty(7, value ? 1 : 0); }
    public function get width(): Number { return this._getProperty(8); }
    public function set width(value: Number): void { this._setProperty(8, value); }
    public function get height(): Number { return this._getProperty(9); }
    public function set height(value: Number): void { this._setProperty(9, value); }
    public function get rotation(): Number { return this._getProperty(10); }
    public function set rotation(value: Number): void { this._setProperty(10, value); }
    public function get z(): Number { return this._getProperty(22); }
    public function set z(value: Number): void { this._setProperty(22, value); }
    public function get rotationX(): Number { return this._getProperty(23); }
    public function set rotationX(value: Number): void { this._setProperty(23, value); }
    public function get rotationY(): Number { return this._getProperty(24); }
    public function set rotationY(value: Number): void { this._setProperty(24, value); }
    public function get rotationZ(): Number { return this._getProperty(25); }
    public function set rotationZ(value: Number): void { this._setProperty(25, value); }
    public function get scaleZ(): Number { return this._getProperty(26); }
    public function set scaleZ(value: Number): void { this._setProperty(26, value); }
    private native function _getProperty(property: int): Number;
    private native function _setProperty(property: int, value: Number): void;

    public function get transform(): Transform { return new Transform(this); }
    public function set transform(value: Transform): void { this._setTransform(value); }
    private native function _setTransform(value: Transform): void;
    // Render settings and spatial queries (DisplayRenderSettingsGlue).
    public native function get blendMode(): String;
    public native function set blendMode(value: String): void;
    public native function set blendShader(value: Shader): void;
    public native function get cacheAsBitmap(): Boolean;
    public native function set cacheAsBitmap(value: Boolean): void;
    public native function get filters(): Array;
    public native function set filters(value: Array): void;
    public native function get scale9Grid(): Rectangle;
    public native function set scale9Grid(value: Rectangle): void;
    // DisplayScrollRectGlue.
    public native function get opaqueBackground(): Object;
    public native function set opaqueBackground(value: Object): void;
    public native function get scrollRect(): Rectangle;
    public native function set scrollRect(value: Rectangle): void;
    public function globalToLocal(point: Point): Point { return this._convertPoint(point, false); }
    public function localToGlobal(point: Point): Point { return this._convertPoint(point, true); }
    public native function local3DToGlobal(point3d: Vector3D): Point;
    public native function globalToLocal3D(point: Point): Vector3D;
    private native function _convertPoint(point: Point, toGlobal: Boolean): Point;
    public function getBounds(targetCoordinateSpace: DisplayObject): Rectangle {
        return this._getBounds(targetCoordinateSpace, true);
    }
    public function getRect(targetCoordinateSpace: DisplayObject): Rectangle {
        return this._getBounds(targetCoordinateSpace, false);
    }
    private native function _getBounds(targetCoordinateSpace: DisplayObject, withStrokes: Boolean): Rectangle;
    public function hitTestObject(obj: DisplayObject): Boolean { return this._hitTest(false, 0, 0, false, obj); }
    public function hitTestPoint(x: Number, y: Number, shapeFlag: Boolean = false): Boolean {
        return this._hitTest(true, x, y, shapeFlag, null);
    }
    private native function _hitTest(usePoint: Boolean, x: Number, y: Number, shapeFlag: Boolean,
                                     other: DisplayObject): Boolean;
}

[native(construct="abstract-restricted")]
public class InteractiveObject extends DisplayObject {
    public function InteractiveObject() {
        super();
    }
    public native function get mouseEnabled(): Boolean;
    public native function set mouseEnabled(enabled: Boolean): void;
    public native function get doubleClickEnabled(): Boolean;
    public native function set doubleClickEnabled(enabled: Boolean): void;
    public native function get needsSoftKeyboard(): Boolean;
    public native function set needsSoftKeyboard(needs: Boolean): void;
    public native function requestSoftKeyboard(): Boolean;
    public native function get softKeyboardInputAreaOfInterest(): Rectangle;
    public native function set softKeyboardInputAreaOfInterest(value: Rectangle): void;
    public native function get accessibilityImplementation(): *;
    public native function set accessibilityImplementation(value: *): void;
    public native function get tabIndex(): int;
    public native function set tabIndex(index: int): void;
    public native function get focusRect(): Object;
    public native function set focusRect(focusRect: Object): void;
    public native function get tabEnabled(): Boolean;
    public native function set tabEnabled(enabled: Boolean): void;
    public native function get contextMenu(): NativeMenu;
    public native function set contextMenu(menu: NativeMenu): void;
}

[native(cls="DisplayObjectContainerClass", instance="ContainerObject", construct="abstract-restricted")]
public class DisplayObjectContainer extends InteractiveObject {
    public function DisplayObjectContainer() {
        super();
    }
    public native function get numChildren(): int;
    public native function get mouseChildren(): Boolean;
    public native function set mouseChildren(enabled: Boolean): void;
    public native function get tabChildren(): Boolean;
    public native function set tabChildren(enable: Boolean): void;
    public native function get textSnapshot(): TextSnapshot;
    public native function addChild(child: DisplayObject): DisplayObject;
    public native function addChildAt(child: DisplayObject, index: int): DisplayObject;
    public native function removeChild(child: DisplayObject): DisplayObject;
    public native function removeChildAt(index: int): DisplayObject;
    public native function getChildAt(index: int): DisplayObject;
    public native function getChildIndex(child: DisplayObject): int;
    public native function getChildByName(name: String): DisplayObject;
    public native function contains(child: DisplayObject): Boolean;
    public native function setChildIndex(child: DisplayObject, index: int): void;
    public native function swapChildren(child1: DisplayObject, child2: DisplayObject): void;
    public native function swapChildrenAt(index1: int, index2: int): void;
    public native function removeChildren(beginIndex: int = 0, endIndex: int = 0x7fffffff): void;
    public native function stopAllMovieClips(): void;
    public native function getObjectsUnderPoint(point: Point): Array;
    public native function areInaccessibleObjectsUnderPoint(point: Point): Boolean;
}

// The drawing API of a shape or sprite (made by its owner, never by script): commands in twips
// into the owner's drawing command list.
[native(cls="GraphicsClass", instance="GraphicsObject", construct="none")]
public final class Graphics {
    public native function clear(): void;
    public native function beginFill(color: uint, alpha: Number = 1.0): void;
    public native function endFill(): void;
    public native function lineStyle(thickness: Number = NaN, color: uint = 0, alpha: Number = 1.0,
                                     pixelHinting: Boolean = false, scaleMode: String = "normal",
                                     caps: String = null, joints: String = null, miterLimit: Number = 3): void;
    public native function moveTo(x: Number, y: Number): void;
    public native function lineTo(x: Number, y: Number): void;
    public native function curveTo(controlX: Number, controlY: Number, anchorX: Number, anchorY: Number): void;
    public native function cubicCurveTo(controlX1: Number, controlY1: Number, controlX2: Number, controlY2: Number,
                                        anchorX: Number, anchorY: Number): void;
    public native function drawRect(x: Number, y: Number, width: Number, height: Number): void;
    public native function drawRoundRect(x: Number, y: Number, width: Number, height: Number, ellipseWidth: Number,
                                         ellipseHeight: Number = NaN): void;
    public native function drawPath(commands: Vector.<int>, data: Vector.<Number>, winding: String = "evenOdd"): void;
    public native function drawTriangles(vertices: Vector.<Number>, indices: Vector.<int> = null,
                                         uvtData: Vector.<Number> = null, culling: String = "none"): void;
    public function beginGradientFill(type: String, colors: Array, alphas: Array, ratios: Array, matrix: Object = null,
                                      spreadMethod: String = "pad", interpolationMethod: String = "rgb",
                                      focalPointRatio: Number = 0): void {
        this.gradient(false, type, colors, alphas, ratios, matrix, spreadMethod, interpolationMethod, focalPointRatio);
    }
    public function lineGradientStyle(type: String, colors: Array, alphas: Array, ratios: Array, matrix: Object = null,
                                      spreadMethod: String = "pad", interpolationMethod: String = "rgb",
                                      focalPointRatio: Number = 0): void {
        this.gradient(true, type, colors, alphas, ratios, matrix, spreadMethod, interpolationMethod, focalPointRatio);
    }
    // The arrays and the matrix's six numbers as vectors for the native.
    private function gradient(isLineStyle: Boolean, type: String, colors: Array, alphas: Array, ratios: Array,
                              matrix: Object, spreadMethod: String, interpolationMethod: String,
                              focalPointRatio: Number): void {
        var colorValues: Vector.<uint> = null;
        if (colors != null) colorValues = Vector.<uint>(colors);
        var alphaValues: Vector.<Number> = null;
        if (alphas != null) alphaValues = Vector.<Number>(alphas);
        var ratioValues: Vector.<int> = null;
        if (ratios != null) ratioValues = Vector.<int>(ratios);
        var matrixValues: Vector.<Number> = null;
        if (matrix != null) {
            matrixValues = Vector.<Number>([matrix.a, matrix.b, matrix.c, matrix.d, matrix.tx, matrix.ty]);
        }
        this._gradient(isLineStyle, type, colorValues, alphaValues, ratioValues, matrixValues, spreadMethod,
                       interpolationMethod, focalPointRatio);
    }
    private native function _gradient(isLineStyle: Boolean, type: String, colors: Vector.<uint>,
                                      alphas: Vector.<Number>, ratios: Vector.<int>, matrix: Vector.<Number>,
                                      spreadMethod: String, interpolationMethod: String, focalPointRatio: Number): void;
    public native function drawRoundRectComplex(x: Number, y: Number, width: Number, height: Number,
                                                topLeftRadius: Number, topRightRadius: Number,
                                                bottomLeftRadius: Number, bottomRightRadius: Number): void;
    public native function copyFrom(sourceGraphics: Graphics): void;
    // Bitmap fills and strokes (GraphicsBitmapGlue): the matrix's six numbers are read off it.
    public native function beginBitmapFill(bitmap: BitmapData, matrix: Object = null, repeat: Boolean = true,
                                           smooth: Boolean = false): void;
    public native function lineBitmapStyle(bitmap: BitmapData, matrix: Object = null, repeat: Boolean = true,
                                           smooth: Boolean = false): void;
    public native function beginShaderFill(shader: Shader, matrix: Object = null): void;
    public native function lineShaderStyle(shader: Shader, matrix: Object = null): void;
    // Draws the data objects in order: paths, then fills and strokes as the calls they stand for.
    public function drawGraphicsData(graphicsData: Vector.<IGraphicsData>): void {
        if (graphicsData == null) return;
        for (var i: int = 0; i < graphicsData.length; i++) {
            var item: IGraphicsData = graphicsData[i];
            if (item is IGraphicsPath) {
                this.drawPathObject(item as IGraphicsPath);
            } else if (item is IGraphicsFill) {
                this.beginFillObject(item as IGraphicsFill);
            } else if (item is IGraphicsStroke) {
                this.beginStrokeObject(item as IGraphicsStroke);
            }
        }
    }
    // The drawing read back (with the children's drawings, in their parent's space): per style
    // its fill or stroke, a path in pixels, then an end fill or an empty stroke.
    public function readGraphicsData(recurse: Boolean = true): Vector.<IGraphicsData> {
        var result: Vector.<IGraphicsData> = new Vector.<IGraphicsData>();
        var bitmaps: Array = [];
        var r: Array = this._drawingRecords(recurse, bitmaps);
        var path: GraphicsPath = null;
        var stroking: Boolean = false;
        var i: int = 0;
        while (i < r.length) {
            var code: int = r[i];
            if (code == 0) {
                if (path != null) this.closeSegment(result, stroking);
                var rule: int = r[i + 1];
                stroking = r[i + 2] == 1;
                var thickness: Number = r[i + 3];
                i += 4;
                var style: IGraphicsFill;
                if (r[i] == 0) {
                    style = new GraphicsSolidFill(r[i + 1], r[i + 2]);
                    i += 3;
                } else if (r[i] == 2) {
                    style = new GraphicsBitmapFill(bitmaps[r[i + 1]], new Matrix(r[i + 2], r[i + 3], r[i + 4],
                                                                              r[i + 5], r[i + 6], r[i + 7]),
                                                   r[i + 8] == 1, r[i + 9] == 1);
                    i += 10;
                } else {
                    var count: int = r[i + 11];
                    var colors: Array = [];
                    var alphas: Array = [];
                    var ratios: Array = [];
                    for (var k: int = 0; k < count; k++) {
                        var word: uint = r[i + 12 + 2 * k];
                        colors.push(word);
                        alphas.push((word >>> 24) / 255);
                        ratios.push(r[i + 13 + 2 * k]);
                    }
                    var spread: int = r[i + 2];
                    style = new GraphicsGradientFill(r[i + 1] == 1 ? "linear" : "radial", colors, alphas, ratios,
                                                     new Matrix(r[i + 5], r[i + 6], r[i + 7], r[i + 8], r[i + 9],
                                                                r[i + 10]),
                                                     spread == 1 ? "reflect" : (spread == 2 ? "repeat" : "pad"),
                                                     r[i + 3] == 1 ? "linearRGB" : "rgb", r[i + 4]);
                    i += 12 + 2 * count;
                }
                if (stroking) {
                    var stroke: GraphicsStroke = new GraphicsStroke(thickness / 20);
                    stroke.fill = style;
                    result.push(stroke);
                } else {
                    result.push(style);
                }
                path = new GraphicsPath(new Vector.<int>(), new Vector.<Number>(), rule == 1 ? "evenOdd" : "nonZero");
                result.push(path);
            } else {
                var pairs: int = code == 3 ? 2 : 1;
                path.commands.push(code);
                for (var j: int = 1; j <= 2 * pairs; j++) path.data.push(r[i + j] / 20);
                i += 1 + 2 * pairs;
            }
        }
        if (path != null) this.closeSegment(result, stroking);
        return result;
    }
    private function closeSegment(result: Vector.<IGraphicsData>, stroking: Boolean): void {
        if (stroking) {
            result.push(new GraphicsStroke());
        } else {
            result.push(new GraphicsEndFill());
        }
    }
    private native function _drawingRecords(recurse: Boolean, bitmaps: Array): Array;
    private function drawPathObject(path: IGraphicsPath): void {
        if (path is GraphicsPath) {
            var p: GraphicsPath = path as GraphicsPath;
            this.drawPath(p.commands, p.data, p.winding);
        } else if (path is GraphicsTrianglePath) {
            var t: GraphicsTrianglePath = path as GraphicsTrianglePath;
            this.drawTriangles(t.vertices, t.indices, t.uvtData, t.culling);
        }
    }
    private function beginFillObject(fill: IGraphicsFill): void {
        if (fill == null || fill is GraphicsEndFill) {
            this.endFill();
        } else if (fill is GraphicsSolidFill) {
            var s: GraphicsSolidFill = fill as GraphicsSolidFill;
            this.beginFill(s.color, s.alpha);
        } else if (fill is GraphicsGradientFill) {
            var g: GraphicsGradientFill = fill as GraphicsGradientFill;
            this.beginGradientFill(g.type, g.colors, g.alphas, g.ratios, g.matrix, g.spreadMethod,
                                   g.interpolationMethod, g.focalPointRatio);
        } else if (fill is GraphicsBitmapFill) {
            var b: GraphicsBitmapFill = fill as GraphicsBitmapFill;
            this.beginBitmapFill(b.bitmapData, b.matrix, b.repeat, b.smooth);
        } else if (fill is GraphicsShaderFill) {
            var h: GraphicsShaderFill = fill as GraphicsShaderFill;
            this.beginShaderFill(h.shader, h.matrix);
        }
    }
    private function beginStrokeObject(stroke: IGraphicsStroke): void {
        var st: GraphicsStroke = stroke as GraphicsStroke;
        if (st == null || st.fill == null) {
            this.lineStyle();
            return;
        }
        var fill: IGraphicsFill = st.fill;
        if (fill is GraphicsSolidFill) {
            var s: GraphicsSolidFill = fill as GraphicsSolidFill;
            this.lineStyle(st.thickness, s.color, s.alpha, st.pixelHinting, st.scaleMode, st.caps, st.joints,
                           st.miterLimit);
        } else if (fill is GraphicsGradientFill) {
            var g: GraphicsGradientFill = fill as GraphicsGradientFill;
            this.lineStyle(st.thickness, 0, 1, st.pixelHinting, st.scaleMode, st.caps, st.joints, st.miterLimit);
            this.lineGradientStyle(g.type, g.colors, g.alphas, g.ratios, g.matrix, g.spreadMethod,
                                   g.interpolationMethod, g.focalPointRatio);
        } else if (fill is GraphicsBitmapFill) {
            var b: GraphicsBitmapFill = fill as GraphicsBitmapFill;
            this.lineStyle(st.thickness, 0, 1, st.pixelHinting, st.scaleMode, st.caps, st.joints, st.miterLimit);
            this.lineBitmapStyle(b.bitmapData, b.matrix, b.repeat, b.smooth);
        } else if (fill is GraphicsShaderFill) {
            var h: GraphicsShaderFill = fill as GraphicsShaderFill;
            this.lineStyle(st.thickness, 0, 1, st.pixelHinting, st.scaleMode, st.caps, st.joints, st.miterLimit);
            this.lineShaderStyle(h.shader, h.matrix);
        }
    }
    public function drawCircle(x: Number, y: Number, radius: Number): void {
        this.drawRoundRect(x - radius, y - radius, radius * 2, radius * 2, radius * 2, radius * 2);
    }
    public function drawEllipse(x: Number, y: Number, width: Number, height: Number): void {
        this.drawRoundRect(x, y, width, height, width, height);
    }
}

// A container with a drawing surface and the input settings of a button.
[native(cls="SpriteClass", instance="SpriteObject")]
public class Sprite extends DisplayObjectContainer {
    public function Sprite() {
        super();
    }
    public native function get graphics(): Graphics;
    public native function get buttonMode(): Boolean;
    public native function set buttonMode(value: Boolean): void;
    public native function get useHandCursor(): Boolean;
    public native function set useHandCursor(value: Boolean): void;
    public native function get hitArea(): Sprite;
    public native function set hitArea(value: Sprite): void;
    public function startDrag(lockCenter: Boolean = false, bounds: Rectangle = null): void {
        if (bounds == null) {
            this._startDrag(lockCenter, false, 0, 0, 0, 0);
        } else {
            this._startDrag(lockCenter, true, bounds.x, bounds.y, bounds.width, bounds.height);
        }
    }
    private native function _startDrag(lockCenter: Boolean, hasBounds: Boolean, x: Number, y: Number, width: Number,
                                       height: Number): void;
    public native function stopDrag(): void;
    public function startTouchDrag(touchPointID: int, lockCenter: Boolean = false, bounds: Rectangle = null): void {
        if (bounds == null) {
            this._startTouchDrag(touchPointID, lockCenter, false, 0, 0, 0, 0);
        } else {
            this._startTouchDrag(touchPointID, lockCenter, true, bounds.x, bounds.y, bounds.width, bounds.height);
        }
    }
    private native function _startTouchDrag(touchPointID: int, lockCenter: Boolean, hasBounds: Boolean, x: Number,
                                            y: Number, width: Number, height: Number): void;
    public native function stopTouchDrag(touchPointID: int): void;
    public native function get dropTarget(): DisplayObject;
    public native function constructChildren(): void;
    // Timelines carry no sound settings of their own yet: a sprite reads the default transform and
    // its writes change nothing.
    public function get soundTransform(): SoundTransform {
        return new SoundTransform();
    }
    public function set soundTransform(value: SoundTransform): void {
        if (value == null) Error.throwError(TypeError, 2007, "soundTransform");
    }
}

[native(cls="ShapeClass", instance="ShapeObject")]
public class Shape extends DisplayObject {
    public function Shape() {
        super();
    }
    public native function get graphics(): Graphics;
}

}
