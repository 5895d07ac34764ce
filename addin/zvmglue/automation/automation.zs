// Pictures of what the player shows, for automated tests of movies: StageCapture takes the stage
// (or what the window shows) at the next, the current or every frame as PNG files and announces
// each with a StageCaptureEvent carrying the pixels' checksum (StageCaptureGlue). Inert unless the
// runtime's automation switch is on.
package zorvel.automation {

import zorvel.display.BitmapData;
import zorvel.events.Event;
import zorvel.events.EventDispatcher;
import zorvel.geom.Rectangle;

public class StageCaptureEvent extends Event {
    public static const CAPTURE: String = "capture";

    private var m_url: String;
    private var m_checksum: uint;
    private var m_pts: Number;

    public function StageCaptureEvent(type: String, bubbles: Boolean = false, cancelable: Boolean = false,
                                      url: String = null, checksum: uint = 0, pts: Number = 0) {
        super(type, bubbles, cancelable);
        m_url = url;
        m_checksum = checksum;
        m_pts = pts;
    }
    public function get url(): String { return m_url; }
    public function get checksum(): uint { return m_checksum; }
    public function get pts(): Number { return m_pts; }

    override public function clone(): Event {
        return new StageCaptureEvent(this.type, this.bubbles, this.cancelable, m_url, m_checksum, m_pts);
    }
    override public function toString(): String {
        return this.formatToString("StageCaptureEvent", "type", "bubbles", "cancelable", "url", "checksum", "pts");
    }
}

[native(cls="StageCaptureClass", instance="StageCaptureObject")]
public class StageCapture extends EventDispatcher {
    public function StageCapture() {
        super();
    }

    public native function capture(type: String): void;
    public native function cancel(): void;
    public native function get fileNameBase(): String;
    public native function set fileNameBase(value: String): void;
    public native function get clipRect(): Rectangle;
    public native function set clipRect(value: Rectangle): void;
    public native function captureBitmapData(): BitmapData;
    public native function get captureSource(): String;
    public native function set captureSource(value: String): void;
    public native function get capturePTS(): Number;
    public native function set capturePTS(value: Number): void;
}

// The runtime's configuration as an automated test of a movie reads it (ConfigurationGlue).
[native(cls="ConfigurationClass", construct="none")]
public final class Configuration {
    public static native function get testAutomationConfiguration(): String;
    public static function get deviceConfiguration(): String { return null; }
    public static function set deviceConfiguration(value: String): void {}
}

}
