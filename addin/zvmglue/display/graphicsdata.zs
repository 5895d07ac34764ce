// The drawing API's data objects: fills, strokes and paths that Graphics.drawGraphicsData draws
// in order.
package zorvel.display {

import zorvel.display.BitmapData;
import zorvel.display.Shader;

public interface IGraphicsData {}
public interface IGraphicsFill {}
public interface IGraphicsPath {}
public interface IGraphicsStroke {}

public final class GraphicsSolidFill implements IGraphicsFill, IGraphicsData {
    public var color: uint;
    public var alpha: Number;
    public function GraphicsSolidFill(color: uint = 0, alpha: Number = 1.0) {
        this.color = color;
        this.alpha = alpha;
    }
}

public final class GraphicsGradientFill implements IGraphicsFill, IGraphicsData {
    public var type: String;
    public var colors: Array;
    public var alphas: Array;
    public var ratios: Array;
    public var matrix: Object;
    public var spreadMethod: String;
    public var interpolationMethod: String;
    public var focalPointRatio: Number;
    public function GraphicsGradientFill(type: String = "linear", colors: Array = null, alphas: Array = null,
                                         ratios: Array = null, matrix: Object = null, spreadMethod: String = "pad",
                                         interpolationMethod: String = "rgb", focalPointRatio: Number = 0.0) {
        this.type = type;
        this.colors = colors;
        this.alphas = alphas;
        this.ratios = ratios;
        this.matrix = matrix;
        this.spreadMethod = spreadMethod;
        this.interpolationMethod = interpolationMethod;
        this.focalPointRatio = focalPointRatio;
    }
}

public final class GraphicsBitmapFill implements IGraphicsFill, IGraphicsData {
    public var bitmapData: BitmapData;
    public var matrix: Object;
    public var repeat: Boolean;
    public var smooth: Boolean;
    public function GraphicsBitmapFill(bitmapData: BitmapData = null, matrix: Object = null, repeat: Boolean = true,
                                       smooth: Boolean = false) {
        this.bitmapData = bitmapData;
        this.matrix = matrix;
        this.repeat = repeat;
        this.smooth = smooth;
    }
}

public final class GraphicsShaderFill implements IGraphicsFill, IGraphicsData {
    public var shader: Shader;
    public var matrix: Object;
    public function GraphicsShaderFill(shader: Shader = null, matrix: Object = null) {
        this.shader = shader;
        this.matrix = matrix;
    }
}

public final class GraphicsEndFill implements IGraphicsFill, IGraphicsData {
    public function GraphicsEndFill() {}
}

public final class GraphicsPath implements IGraphicsPath, IGraphicsData {
    public var commands: Vector.<int>;
    public var data: Vector.<Number>;
    public var winding: String;
    public function GraphicsPath(commands: Vector.<int> = null, data: Vector.<Number> = null,
                                 winding: String = "evenOdd") {
        this.commands = commands;
        this.data = data;
        this.winding = winding;
    }
}

public final class GraphicsTrianglePath implements IGraphicsPath, IGraphicsData {
    public var vertices: Vector.<Number>;
    public var indices: Vector.<int>;
    public var uvtData: Vector.<Number>;
    public var culling: String;
    public function GraphicsTrianglePath(vertices: Vector.<Number> = null, indices: Vector.<int> = null,
                                         uvtData: Vector.<Number> = null, culling: String = "none") {
        this.vertices = vertices;
        this.indices = indices;
        this.uvtData = uvtData;
        this.culling = culling;
    }
}

public final class GraphicsStroke implements IGraphicsStroke, IGraphicsData {
    public var thickness: Number;
    public var pixelHinting: Boolean;
    public var scaleMode: String;
    public var caps: String;
    public var joints: String;
    public var miterLimit: Number;
    public var fill: IGraphicsFill;
    public function GraphicsStroke(thickness: Number = NaN, pixelHinting: Boolean = false,
                                   scaleMode: String = "normal", caps: String = "none", joints: String = "round",
                                   miterLimit: Number = 3.0, fill: IGraphicsFill = null) {
        this.thickness = thickness;
        this.pixelHinting = pixelHinting;
        this.scaleMode = scaleMode;
        this.caps = caps;
        this.joints = joints;
        this.miterLimit = miterLimit;
        this.fill = fill;
    }
}

}
