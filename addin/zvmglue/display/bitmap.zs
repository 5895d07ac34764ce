// Script bitmaps: pixels in a store of the bitmap filters, read and written by pixel, rectangle
// or Vector, the image operations over them and their encoding (ImageGlue).
package zorvel.display {

import zorvel.geom.Point;
import zorvel.geom.Rectangle;
import zorvel.utils.ByteArray;
import zorvel.filters.BitmapFilter;

[native(cls="BitmapDataClass", instance="BitmapDataObject")]
public class BitmapData {
    public function BitmapData(width: int, height: int, transparent: Boolean = true, fillColor: uint = 0xFFFFFFFF) {
        this.ctor(width, height, transparent, fillColor);
    }
    private native function ctor(width: int, height: int, transparent: Boolean, fillColor: uint): void;

    public native function get width(): int;
    public native function get height(): int;
    public native function get transparent(): Boolean;
    public function get rect(): Rectangle { return new Rectangle(0, 0, this.width, this.height); }

    public native function clone(): BitmapData;
    public native function noise(randomSeed: int, low: uint = 0, high: uint = 255, channelOptions: uint = 7,
                                 grayScale: Boolean = false): void;
    public native function compare(otherBitmapData: BitmapData): Object;
    public function hitTest(firstPoint: Point, firstAlphaThreshold: uint, secondObject: Object,
                            secondBitmapDataPoint: Point = null, secondAlphaThreshold: uint = 1): Boolean {
        // A Bitmap stands for the bitmap data it shows.
        var secondBitmapData: BitmapData = secondObject as BitmapData;
        if (secondBitmapData == null && secondObject != null) secondBitmapData = this._shownBitmapData(secondObject);
        return this._hitTest(firstPoint, firstAlphaThreshold, secondObject as Rectangle, secondObject as Point,
                             secondBitmapData, secondBitmapDataPoint, secondAlphaThreshold);
    }
    // The bitmap data a Bitmap shows, or null for any other object.
    private native function _shownBitmapData(object: Object): BitmapData;
    // One of the three second objects is given; none of them is ArgumentError 2005.
    private native function _hitTest(firstPoint: Point, firstAlphaThreshold: uint, secondRect: Rectangle,
                                     secondPoint: Point, secondBitmapData: BitmapData, secondBitmapDataPoint: Point,
                                     secondAlphaThreshold: uint): Boolean;
    public native function getPixel(x: int, y: int): uint;
    public native function getPixel32(x: int, y: int): uint;
    public native function setPixel(x: int, y: int, color: uint): void;
    public native function setPixel32(x: int, y: int, color: uint): void;
    public native function fillRect(rect: Rectangle, color: uint): void;
    public native function copyPixelsToByteArray(rect: Rectangle, data: ByteArray): void;
    public function getPixels(rect: Rectangle): ByteArray {
        var bytes: ByteArray = new ByteArray();
        this.copyPixelsToByteArray(rect, bytes);
        return bytes;
    }
    public native function setPixels(rect: Rectangle, inputByteArray: ByteArray): void;
    public native function getVector(rect: Rectangle): Vector.<uint>;
    public native function setVector(rect: Rectangle, inputVector: Vector.<uint>): void;
    // Counts of each channel's values (unpremultiplied) over the rectangle, the whole bitmap by
    // default: red, green, blue and alpha, 256 each.
    public function histogram(hRect: Rectangle = null): Vector.<Vector.<Number>> {
        var flat: Vector.<Number> = this._histogram(hRect);
        var out: Vector.<Vector.<Number>> = new Vector.<Vector.<Number>>();
        for (var c: int = 0; c < 4; c++) {
            var channel: Vector.<Number> = new Vector.<Number>(256);
            for (var i: int = 0; i < 256; i++) channel[i] = flat[c * 256 + i];
            out.push(channel);
        }
        return out;
    }
    private native function _histogram(hRect: Rectangle): Vector.<Number>;
    public native function lock(): void;
    public native function unlock(changeRect: Rectangle = null): void;
    public native function dispose(): void;
    public native function scroll(x: int, y: int): void;

    public native function floodFill(x: int, y: int, color: uint): void;
    public native function getColorBoundsRect(mask: uint, color: uint, findColor: Boolean = true): Rectangle;
    public native function threshold(sourceBitmapData: BitmapData, sourceRect: Rectangle, destPoint: Point,
                                     operation: String, threshold: uint, color: uint = 0, mask: uint = 0xFFFFFFFF,
                                     copySource: Boolean = false): uint;
    public native function copyPixels(sourceBitmapData: BitmapData, sourceRect: Rectangle, destPoint: Point,
                                      alphaBitmapData: BitmapData = null, alphaPoint: Point = null,
                                      mergeAlpha: Boolean = false): void;
    public native function merge(sourceBitmapData: BitmapData, sourceRect: Rectangle, destPoint: Point,
                                 redMultiplier: uint, greenMultiplier: uint, blueMultiplier: uint,
                                 alphaMultiplier: uint): void;
    public native function paletteMap(sourceBitmapData: BitmapData, sourceRect: Rectangle, destPoint: Point,
                                      redArray: Array = null, greenArray: Array = null, blueArray: Array = null,
                                      alphaArray: Array = null): void;
    public native function encode(rect: Rectangle, compressor: Object, byteArray: ByteArray = null): ByteArray;

    // Drawing into the bitmap (BitmapDrawGlue): colour transforms and matrices are read off their
    // objects' properties.
    public native function colorTransform(rect: Rectangle, colorTransform: Object): void;
    public native function applyFilter(sourceBitmapData: BitmapData, sourceRect: Rectangle, destPoint: Point,
                                       filter: BitmapFilter): void;
    public native function generateFilterRect(sourceRect: Rectangle, filter: BitmapFilter): Rectangle;
    public function draw(source: Object, matrix: Object = null, colorTransform: Object = null,
                         blendMode: String = null, clipRect: Rectangle = null, smoothing: Boolean = false): void {
        this._draw(source, matrix, colorTransform, blendMode, clipRect, smoothing, null, false);
    }
    public function drawWithQuality(source: Object, matrix: Object = null, colorTransform: Object = null,
                                    blendMode: String = null, clipRect: Rectangle = null,
                                    smoothing: Boolean = false, quality: String = null): void {
        this._draw(source, matrix, colorTransform, blendMode, clipRect, smoothing, quality, true);
    }
    private native function _draw(source: Object, matrix: Object, colorTransform: Object, blendMode: String,
                                  clipRect: Rectangle, smoothing: Boolean, quality: String, withQuality: Boolean): void;

    // Channel copy and generators (BitmapChannelNoiseGlue).
    public native function copyChannel(sourceBitmapData: BitmapData, sourceRect: Rectangle, destPoint: Point,
                                       sourceChannel: uint, destChannel: uint): void;
    public native function pixelDissolve(sourceBitmapData: BitmapData, sourceRect: Rectangle, destPoint: Point,
                                         randomSeed: int = 0, numPixels: int = 0, fillColor: uint = 0): int;
    public native function perlinNoise(baseX: Number, baseY: Number, numOctaves: uint, randomSeed: int,
                                       stitch: Boolean, fractalNoise: Boolean, channelOptions: uint = 7,
                                       grayScale: Boolean = false, offsets: Array = null): void;
}

public final class PNGEncoderOptions {
    public var fastCompression: Boolean;
    public function PNGEncoderOptions(fastCompression: Boolean = false) {
        this.fastCompression = fastCompression;
    }
}

public final class JPEGXREncoderOptions {
    public var quantization: uint;
    public var colorSpace: String;
    public var trimFlexBits: uint;
    public function JPEGXREncoderOptions(quantization: uint = 20, colorSpace: String = "auto", trimFlexBits: uint = 0) {
        this.quantization = quantization;
        this.colorSpace = colorSpace;
        this.trimFlexBits = trimFlexBits;
    }
}

public final class BitmapEncodingColorSpace {
    public static const COLORSPACE_AUTO: String = "auto";
    public static const COLORSPACE_4_4_4: String = "4:4:4";
    public static const COLORSPACE_4_2_2: String = "4:2:2";
    public static const COLORSPACE_4_2_0: String = "4:2:0";
}

public final class JPEGEncoderOptions {
    public var quality: uint;
    public function JPEGEncoderOptions(quality: uint = 80) {
        this.quality = quality;
    }
}

}
