// The GPU API's textures: each script object holds one counted core texture that its Context3D
// made (TextureGlue).
package zorvel.display3D.textures {

import zorvel.display.BitmapData;
import zorvel.events.EventDispatcher;
import zorvel.utils.ByteArray;

[native(cls="TextureBaseClass", instance="TextureBaseObject")]
public class TextureBase extends EventDispatcher {
    public native function dispose(): void;
}

[native(cls="TextureClass", instance="Texture3DObject")]
public final class Texture extends TextureBase {
    public native function uploadFromBitmapData(source: BitmapData, miplevel: uint = 0): void;
    public native function uploadFromByteArray(data: ByteArray, byteArrayOffset: uint, miplevel: uint = 0): void;
    public native function uploadCompressedTextureFromByteArray(data: ByteArray, byteArrayOffset: uint,
                                                                async: Boolean = false): void;
}

[native(cls="CubeTextureClass", instance="TextureCube3DObject")]
public final class CubeTexture extends TextureBase {
    public native function uploadFromBitmapData(source: BitmapData, side: uint, miplevel: uint = 0): void;
    public native function uploadFromByteArray(data: ByteArray, byteArrayOffset: uint, side: uint,
                                               miplevel: uint = 0): void;
    public native function uploadCompressedTextureFromByteArray(data: ByteArray, byteArrayOffset: uint,
                                                                async: Boolean = false): void;
}

[native(cls="RectangleTextureClass", instance="TextureRectangle3DObject")]
public final class RectangleTexture extends TextureBase {
    public native function uploadFromBitmapData(source: BitmapData): void;
    public native function uploadFromByteArray(data: ByteArray, byteArrayOffset: uint): void;
}

}
