// Process diagnostics for the meeting client: the trace log's switches and size work; the
// figures and the processor-load reports have no source on this platform.
package zorvel.events {

import zorvel.events.Event;

public class ProcessorLoadEvent extends Event {
    public static const PROCESSOR_LOAD: String = "processorload";

    private var m_load: Number;

    public function ProcessorLoadEvent(type: String, bubbles: Boolean = false, cancelable: Boolean = false,
                                       load: Number = 0) {
        super(type, bubbles, cancelable);
        this.m_load = load;
    }
    public function get load(): Number { return this.m_load; }
    override public function clone(): Event {
        return new ProcessorLoadEvent(this.type, this.bubbles, this.cancelable, this.m_load);
    }
    override public function toString(): String {
        return this.formatToString("ProcessorLoadEvent", "type", "bubbles", "cancelable", "load");
    }
}

}

package zorvel {

import zorvel.events.EventDispatcher;

public class Diagnostics extends EventDispatcher {
    public function Diagnostics() { super(); }

    public static native function get memoryUsage(): uint;
    public static native function get upTime(): uint;
    public static native function get systemMemory(): uint;
    public static native function get systemFreeMemory(): uint;
    public static native function get coreCount(): uint;
    public static native function enableLogging(enable: Boolean): void;
    public static native function setLogSize(size: uint): void;
    public static native function isElevatedProcess(): Boolean;

    public native function StartCPUUsageReporting(interval: int): Boolean;
    public native function EndCPUUsageReporting(): void;
}

}
