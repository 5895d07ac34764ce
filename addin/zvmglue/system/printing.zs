// PrintJob: the movie's print pages on the player's printer. Every operation is a numbered call of
// the job's legacy peer; addPage prints a sprite. Without a printer start() is false and addPage()
// is refused.
package zorvel.printing {

import zorvel.display.Sprite;
import zorvel.events.EventDispatcher;
import zorvel.geom.Rectangle;

public class PrintJobOptions {
    public var printAsBitmap: Boolean = false;
    public function PrintJobOptions(printAsBitmap: Boolean = false) { this.printAsBitmap = printAsBitmap; }
}

public final class PrintJobOrientation {
    public static const LANDSCAPE: String = "landscape";
    public static const PORTRAIT: String = "portrait";
}

[native(cls="PrintJobClass", instance="PrintJobObject")]
public class PrintJob extends EventDispatcher {
    internal static const kGetPaperHeight: uint = 1;
    internal static const kGetPaperWidth: uint = 3;
    internal static const kGetPageHeight: uint = 5;
    internal static const kGetPageWidth: uint = 7;
    internal static const kGetOrientation: uint = 9;
    internal static const kStart: uint = 100;
    internal static const kAddPage: uint = 101;
    internal static const kSend: uint = 102;

    public function PrintJob() {
        super();
        this._construct();
    }

    public static function get isSupported(): Boolean { return PrintJob._checkSupported(); }

    public function get paperHeight(): int { return this.invoke(kGetPaperHeight); }
    public function get paperWidth(): int { return this.invoke(kGetPaperWidth); }
    public function get pageHeight(): int { return this.invoke(kGetPageHeight); }
    public function get pageWidth(): int { return this.invoke(kGetPageWidth); }
    public function get orientation(): String { return this.invoke(kGetOrientation); }
    public function start(): Boolean { return this.invoke(kStart) == true; }
    public function send(): void { this.invoke(kSend); }

    public function addPage(sprite: Sprite, printArea: Rectangle = null, options: PrintJobOptions = null,
                            frameNum: int = 0): void {
        var legacyOptions: Object = options != null ? {printAsBitmap: options.printAsBitmap} : null;
        var ok: * = this._invoke(kAddPage, sprite, this.toLegacyRectangle(printArea), legacyOptions,
                                 frameNum > 0 ? frameNum : -1);
        if (ok != true) PrintJob._refusePage();
    }

    private function toLegacyRectangle(rect: Rectangle): Object {
        if (rect == null) return null;
        return {xMin: rect.x, yMin: rect.y, xMax: rect.x + rect.width, yMax: rect.y + rect.height};
    }

    private static native function _checkSupported(): Boolean;
    private static native function _refusePage(): void;
    private native function _construct(): void;
    private native function invoke(code: uint): *;
    // A code given as a Number is truncated.
    private native function _invoke(code: *, ...args): *;
}

}
