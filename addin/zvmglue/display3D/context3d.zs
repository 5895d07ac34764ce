// The GPU API's script classes: Context3D over the Stage3D core's context, and the buffers and
// programs it makes, each over one counted core resource (Context3DGlue).
package zorvel.display3D {

import zorvel.display.BitmapData;
import zorvel.display3D.textures.CubeTexture;
import zorvel.display3D.textures.RectangleTexture;
import zorvel.display3D.textures.VideoTexture;
import zorvel.display3D.textures.Texture;
import zorvel.display3D.textures.TextureBase;
import zorvel.events.EventDispatcher;
import zorvel.geom.Matrix3D;
import zorvel.geom.Rectangle;
import zorvel.utils.ByteArray;

[native(cls="Context3DClass", instance="Context3DObject")]
public final class Context3D extends EventDispatcher {
    // Until a Stage3D hands its context over, a Context3D takes one from the installed back-end.
    public function Context3D() {
        super();
        this._attach();
    }

    public static native function get supportsVideoTexture(): Boolean;

    public native function get driverInfo(): String;
    public native function get profile(): String;
    public native function get totalGPUMemory(): Number;
    public native function get enableErrorChecking(): Boolean;
    public native function set enableErrorChecking(value: Boolean): void;
    public native function get backBufferWidth(): int;
    public native function get backBufferHeight(): int;
    public native function get maxBackBufferWidth(): int;
    public native function set maxBackBufferWidth(value: int): void;
    public native function get maxBackBufferHeight(): int;
    public native function set maxBackBufferHeight(value: int): void;

    public native function configureBackBuffer(width: int, height: int, antiAlias: int,
                                               enableDepthAndStencil: Boolean = true,
                                               useContentsScale: Boolean = false,
                                               useBrowserZoom: Boolean = false): void;
    public native function clear(red: Number = 0, green: Number = 0, blue: Number = 0, alpha: Number = 1,
                                 depth: Number = 1, stencil: uint = 0, mask: uint = 4294967295): void;
    public native function drawTriangles(indexBuffer: IndexBuffer3D, firstIndex: int = 0,
                                         numTriangles: int = -1): void;
    public native function present(): void;
    public native function drawToBitmapData(destination: BitmapData): void;
    public native function dispose(askForNewContext: Boolean = true): void;

    public native function setProgram(program: Program3D): void;
    public native function setProgramConstantsFromVector(programType: String, firstRegister: int,
                                                         data: Vector.<Number>, numRegisters: int = -1): void;
    public native function setProgramConstantsFromByteArray(programType: String, firstRegister: int,
                                                            numRegisters: int, data: ByteArray,
                                                            dataOffset: uint): void;
    public native function setProgramConstantsFromMatrix(programType: String, firstRegister: int, matrix: Matrix3D,
                                                         transposedMatrix: Boolean = false): void;
    public native function setRenderToBackBuffer(): void;
    public native function setVertexBufferAt(index: int, buffer: VertexBuffer3D, bufferOffset: int = 0,
                                             format: String = "float4"): void;
    public native function setSamplerStateAt(sampler: int, wrap: String, filter: String, mipfilter: String): void;
    public native function setBlendFactors(sourceFactor: String, destinationFactor: String): void;
    public native function setColorMask(red: Boolean, green: Boolean, blue: Boolean, alpha: Boolean): void;
    public native function setDepthTest(depthMask: Boolean, passCompareMode: String): void;
    public native function setCulling(triangleFaceToCull: String): void;
    public native function setStencilActions(triangleFace: String = "frontAndBack", compareMode: String = "always",
                                             actionOnBothPass: String = "keep", actionOnDepthFail: String = "keep",
                                             actionOnDepthPassStencilFail: String = "keep"): void;
    public native function setStencilReferenceValue(referenceValue: uint, readMask: uint = 255,
                                                    writeMask: uint = 255): void;

    public native function createVertexBuffer(numVertices: int, dwordsPerVertex: int,
                                              bufferUsage: String = "staticDraw"): VertexBuffer3D;
    public native function createIndexBuffer(numIndices: int, bufferUsage: String = "staticDraw"): IndexBuffer3D;
    public native function createProgram(): Program3D;

    public native function createTexture(width: int, height: int, format: String, optimizeForRenderToTexture: Boolean,
                                         streamingLevels: int = 0): Texture;
    public native function createCubeTexture(size: int, format: String, optimizeForRenderToTexture: Boolean,
                                             streamingLevels: int = 0): CubeTexture;
    public native function createRectangleTexture(width: int, height: int, format: String,
                                                  optimizeForRenderToTexture: Boolean): RectangleTexture;
    public native function createVideoTexture(): VideoTexture;

    // A texture of a kind this player does not bind is ignored.
    public function setTextureAt(sampler: int, texture: TextureBase): void {
        if (texture == null) setTextureInternal(sampler, null);
        else if (texture is Texture) setTextureInternal(sampler, Texture(texture));
        else if (texture is CubeTexture) setCubeTextureInternal(sampler, CubeTexture(texture));
        else if (texture is RectangleTexture) setRectangleTextureInternal(sampler, RectangleTexture(texture));
        else if (texture is VideoTexture) setVideoTextureInternal(sampler, VideoTexture(texture));
    }

    public function setRenderToTexture(texture: TextureBase, enableDepthAndStencil: Boolean = false,
                                       antiAlias: int = 0, surfaceSelector: int = 0,
                                       colorOutputIndex: int = 0): void {
        var kind: int = 0;
        if (texture is Texture) kind = 1;
        else if (texture is CubeTexture) kind = 2;
        else if (texture is RectangleTexture) kind = 3;
        else if (texture != null)
            throw new ArgumentError("texture argument not derived from TextureBase (can be Texture, CubeTexture, " +
                                    "or if supported, RectangleTexture)");
        setRenderToTextureInternal(texture, kind, enableDepthAndStencil, antiAlias, surfaceSelector, colorOutputIndex);
    }

    public native function setScissorRectangle(rectangle: Rectangle): void;

    private native function setTextureInternal(sampler: int, texture: Texture): void;
    private native function setCubeTextureInternal(sampler: int, texture: CubeTexture): void;
    private native function setRectangleTextureInternal(sampler: int, texture: RectangleTexture): void;
    private native function setVideoTextureInternal(sampler: int, texture: VideoTexture): void;
    private native function setRenderToTextureInternal(texture: TextureBase, textureKind: int,
                                                       enableDepthAndStencil: Boolean, antiAlias: int,
                                                       surfaceSelector: int, colorOutputIndex: int): void;
    private native function _attach(): void;
}

[native(cls="IndexBuffer3DClass", instance="IndexBuffer3DObject")]
public final class IndexBuffer3D {
    public native function uploadFromVector(data: Vector.<uint>, startOffset: int, count: int): void;
    public native function uploadFromByteArray(data: ByteArray, byteArrayOffset: int, startOffset: int,
                                               count: int): void;
    public native function dispose(): void;
}

[native(cls="VertexBuffer3DClass", instance="VertexBuffer3DObject")]
public final class VertexBuffer3D {
    public native function uploadFromVector(data: Vector.<Number>, startVertex: int, numVertices: int): void;
    public native function uploadFromByteArray(data: ByteArray, byteArrayOffset: int, startVertex: int,
                                               numVertices: int): void;
    public native function dispose(): void;
}

[native(cls="Program3DClass", instance="Program3DObject")]
public final class Program3D {
    public native function upload(vertexProgram: ByteArray, fragmentProgram: ByteArray): void;
    public native function dispose(): void;
}

}
