// The display object that shows a BitmapData's pixels (BitmapObjectGlue).
package zorvel.display {

import zorvel.display.BitmapData;
import zorvel.display.DisplayObject;

[native(cls="BitmapClass", instance="BitmapObject")]
public class Bitmap extends DisplayObject {
    public function Bitmap(bitmapData: BitmapData = null, pixelSnapping: String = "auto", smoothing: Boolean = false) {
        super();
        this.ctor(bitmapData, pixelSnapping, smoothing);
    }
    private native function ctor(bitmapData: BitmapData, pixelSnapping: String, smoothing: Boolean): void;

    public native function get bitmapData(): BitmapData;
    public native function set bitmapData(value: BitmapData): void;
    public native function get pixelSnapping(): String;
    public native function set pixelSnapping(value: String): void;
    public native function get smoothing(): Boolean;
    public native function set smoothing(value: Boolean): void;
}

}
