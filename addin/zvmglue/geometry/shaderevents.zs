// The event a shader job dispatches once its result is in its target.
package zorvel.events {

import zorvel.events.Event;
import zorvel.display.BitmapData;
import zorvel.utils.ByteArray;

public class ShaderEvent extends Event {
    public static const COMPLETE: String = "complete";

    private var m_bitmapData: BitmapData;
    private var m_byteArray: ByteArray;
    private var m_vector: Vector.<Number>;

    public function ShaderEvent(type: String, bubbles: Boolean = false, cancelable: Boolean = false,
                                bitmap: BitmapData = null, array: ByteArray = null, vector: Vector.<Number> = null) {
        super(type, bubbles, cancelable);
        m_bitmapData = bitmap;
        m_byteArray = array;
        m_vector = vector;
    }
    public function get bitmapData(): BitmapData { return m_bitmapData; }
    public function set bitmapData(value: BitmapData): void { m_bitmapData = value; }
    public function get byteArray(): ByteArray { return m_byteArray; }
    public function set byteArray(value: ByteArray): void { m_byteArray = value; }
    public function get vector(): Vector.<Number> { return m_vector; }
    public function set vector(value: Vector.<Number>): void { m_vector = value; }

    override public function clone(): Event {
        return new ShaderEvent(this.type, this.bubbles, this.cancelable, m_bitmapData, m_byteArray, m_vector);
    }
    override public function toString(): String {
        return this.formatToString("ShaderEvent", "type", "bubbles", "cancelable", "eventPhase", "bitmapData",
                                   "byteArray", "vector");
    }
}

}
