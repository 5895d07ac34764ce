// The input method's script side: the client a text component hands over in
// "imeStartComposition", the clauses of a composition, and the event that asks for the client
// (TextInputGlue drives them from the view).
package zorvel.text.ime {

import zorvel.geom.Rectangle;

public interface IIMEClient {
    function updateComposition(text: String, attributes: Vector.<CompositionAttributeRange>,
                               compositionStartIndex: int, compositionEndIndex: int): void;
    function confirmComposition(text: String = null, preserveSelection: Boolean = false): void;
    function getTextBounds(startIndex: int, endIndex: int): Rectangle;
    function selectRange(anchorIndex: int, activeIndex: int): void;
    function getTextInRange(startIndex: int, endIndex: int): String;
    function get compositionStartIndex(): int;
    function get compositionEndIndex(): int;
    function get verticalTextLayout(): Boolean;
    function get selectionAnchorIndex(): int;
    function get selectionActiveIndex(): int;
}

public final class CompositionAttributeRange {
    public var relativeStart: int;
    public var relativeEnd: int;
    public var selected: Boolean;
    public var converted: Boolean;

    public function CompositionAttributeRange(relativeStart: int, relativeEnd: int, selected: Boolean,
                                              converted: Boolean) {
        this.relativeStart = relativeStart;
        this.relativeEnd = relativeEnd;
        this.selected = selected;
        this.converted = converted;
    }
}

// The clauses as (start, end, selected, converted) quadruples into the vector the client gets;
// a range whose construction throws stays null.
internal final class CompositionRanges {
    public static function fromClauses(clauses: Array): Vector.<CompositionAttributeRange> {
        var n: int = int(clauses.length / 4);
        var ranges: Vector.<CompositionAttributeRange> = new Vector.<CompositionAttributeRange>(n);
        for (var i: int = 0; i < n; i++) {
            try {
                ranges[i] = new CompositionAttributeRange(clauses[4 * i], clauses[4 * i + 1], clauses[4 * i + 2],
                                                          clauses[4 * i + 3]);
            } catch (e: Error) {
                ranges[i] = null;
            }
        }
        return ranges;
    }
}

}

package zorvel.events {

import zorvel.events.Event;
import zorvel.events.TextEvent;
import zorvel.text.ime.IIMEClient;

public class IMEEvent extends TextEvent {
    public static const IME_COMPOSITION: String = "imeComposition";
    public static const IME_START_COMPOSITION: String = "imeStartComposition";

    private var m_imeClient: IIMEClient;

    public function IMEEvent(type: String, bubbles: Boolean = false, cancelable: Boolean = false, text: String = "",
                             imeClient: IIMEClient = null) {
        super(type, bubbles, cancelable, text);
        this.m_imeClient = imeClient;
    }
    public function get imeClient(): IIMEClient { return this.m_imeClient; }
    public function set imeClient(value: IIMEClient): void { this.m_imeClient = value; }

    override public function clone(): Event {
        return new IMEEvent(this.type, this.bubbles, this.cancelable, this.text, this.imeClient);
    }
    override public function toString(): String {
        return this.formatToString("IMEEvent", "type", "bubbles", "cancelable", "eventPhase", "text", "imeClient");
    }
}

}
