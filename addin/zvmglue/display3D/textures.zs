// The GPU API's textures: each script object holds one counted core texture that its Context3D
// made (TextureGlue).
package zorvel.display3D.textures {

import zorvel.display.BitmapData;
import zorvel.events.EventDispatcher;
import zorvel.media.Camera;
import zorvel.net.NetStream;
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

// The current frame of a stream or camera; "textureReady" says a new frame can be drawn, and
// "renderState" (a VideoTextureEvent) how the frames are decoded.
[native(cls="VideoTextureClass", instance="TextureVideo3DObject")]
public final class VideoTexture extends TextureBase {
    public native function attachNetStream(netStream: NetStream): void;
    public native function attachCamera(theCamera: Camera): void;
    public native function get videoWidth(): int;
    public native function get videoHeight(): int;
}

}

package zorvel.events {

import zorvel.events.Event;

// How a VideoTexture's frames are decoded: "software", "accelerated" or "unavailable".
public class VideoTextureEvent extends Event {
    public static const RENDER_STATE: String = "renderState";

    private var m_status: String;
    private var m_colorSpace: String;
    private var m_codecInfo: String;

    public function VideoTextureEvent(type: String, bubbles: Boolean = false, cancelable: Boolean = false,
                                      status: String = null, colorSpace: String = null, codecInfo: String = null) {
        super(type, bubbles, cancelable);
        this.m_status = status;
        this.m_colorSpace = colorSpace;
        this.m_codecInfo = codecInfo;
    }
    public function get status(): String { return this.m_status; }
    public function get colorSpace(): String { return this.m_colorSpace; }
    public function get codecInfo(): String { return this.m_codecInfo; }

    override public function clone(): Event {
        return new VideoTextureEvent(this.type, this.bubbles, this.cancelable, this.status, this.colorSpace,
                                     this.codecInfo);
    }
    override public function toString(): String {
        return this.formatToString("VideoTextureEvent", "type", "bubbles", "cancelable", "eventPhase", "status",
                                   "colorSpace", "codecInfo");
    }
}

}
