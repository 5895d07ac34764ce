// Static text placed by the timeline (StaticText, made only by the player) and text snapshots
// of a container's static text (TextSnapshot, made by the container's textSnapshot getter):
// StaticTextGlue.
package zorvel.text {

import zorvel.display.DisplayObject;

[native(cls="StaticTextClass", instance="StaticTextObject", construct="native")]
public final class StaticText extends DisplayObject {
    public function StaticText() { super(); }
    public native function get text(): String;
}

[native(cls="TextSnapshotClass", instance="TextSnapshotObject", construct="native")]
public final class TextSnapshot {
    public function TextSnapshot() {}
    public native function get charCount(): int;
    public native function findText(beginIndex: int, textToFind: String, caseSensitive: Boolean): int;
    public native function getSelected(beginIndex: int, endIndex: int): Boolean;
    public native function getSelectedText(includeLineEndings: Boolean = false): String;
    public native function getText(beginIndex: int, endIndex: int, includeLineEndings: Boolean = false): String;
    public native function getTextRunInfo(beginIndex: int, endIndex: int): Array;
    public native function hitTestTextNearPos(x: Number, y: Number, maxDistance: Number = 0): Number;
    public native function setSelectColor(hexColor: uint = 0xFFFF00): void;
    public native function setSelected(beginIndex: int, endIndex: int, select: Boolean): void;
}

}
