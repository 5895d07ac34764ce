// The event that asks a generated sound's listeners for their next samples.
package zorvel.events {

import zorvel.events.Event;
import zorvel.utils.ByteArray;

public class SampleDataEvent extends Event {
    public static const SAMPLE_DATA: String = "sampleData";

    private var m_position: Number;
    private var m_data: ByteArray;

    public function SampleDataEvent(type: String, bubbles: Boolean = false, cancelable: Boolean = false,
                                    theposition: Number = 0, thedata: ByteArray = null) {
        super(type, bubbles, cancelable);
        m_position = theposition;
        m_data = thedata;
    }
    public function get position(): Number { return m_position; }
    public function set position(value: Number): void { m_position = value; }
    public function get data(): ByteArray { return m_data; }
    public function set data(value: ByteArray): void { m_data = value; }

    override public function clone(): Event {
        return new SampleDataEvent(this.type, this.bubbles, this.cancelable, m_position, m_data);
    }
    override public function toString(): String {
        return this.formatToString("SampleDataEvent", "type", "bubbles", "cancelable", "eventPhase", "theposition",
                                   "thedata");
    }
}

}
