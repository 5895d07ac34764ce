package zorvel.display {

import zorvel.events.EventDispatcher;
import zorvel.geom.Rectangle;

// One of the computer's displays as it was when the object was made: its frame, the part not
// under the menu bar, and its colour depth.
public final class Screen extends EventDispatcher {
    // The natives give each display as nine numbers: left, right, top, bottom of the frame, the
    // same of the visible part, and the colour depth.
    private static const kRecord: int = 9;

    private var m_bounds: Rectangle;
    private var m_visibleBounds: Rectangle;
    private var m_colorDepth: int;

    public function Screen() {
        super();
    }

    public function get bounds(): Rectangle { return this.m_bounds; }
    public function get visibleBounds(): Rectangle { return this.m_visibleBounds; }
    public function get colorDepth(): int { return this.m_colorDepth; }

    public static function get screens(): Array { return Screen.fromRecords(Screen._screens()); }

    // The first display; its members stay unset when there is none.
    public static function get mainScreen(): Screen {
        var screen: Screen = new Screen();
        var record: Array = Screen._mainScreen();
        if (record.length >= Screen.kRecord) screen.fill(record, 0);
        return screen;
    }

    public static function getScreensForRectangle(rect: Rectangle): Array {
        return Screen.fromRecords(Screen._screensForRectangle(rect.x, rect.y, rect.width, rect.height));
    }

    private static function fromRecords(records: Array): Array {
        var out: Array = [];
        for (var at: int = 0; at + Screen.kRecord <= records.length; at += Screen.kRecord) {
            var screen: Screen = new Screen();
            screen.fill(records, at);
            out.push(screen);
        }
        return out;
    }

    private function fill(r: Array, at: int): void {
        this.m_bounds = new Rectangle(r[at], r[at + 2], r[at + 1] - r[at], r[at + 3] - r[at + 2]);
        this.m_visibleBounds = new Rectangle(r[at + 4], r[at + 6], r[at + 5] - r[at + 4], r[at + 7] - r[at + 6]);
        this.m_colorDepth = r[at + 8];
    }

    private static native function _screens(): Array;
    private static native function _mainScreen(): Array;
    private static native function _screensForRectangle(x: Number, y: Number, width: Number, height: Number): Array;
}

}
