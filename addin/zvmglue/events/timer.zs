// Script timers: Timer counts its repeats and sends "timer" and "timerComplete"; its native side
// (TimerGlue) runs it as an interval of the player, fired from the frame loop.
package zorvel.events {

import zorvel.events.Event;

[native(cls="TimerEventClass", instance="TimerEventObject")]
public class TimerEvent extends Event {
    public static const TIMER: String = "timer";
    public static const TIMER_COMPLETE: String = "timerComplete";

    public function TimerEvent(type: String, bubbles: Boolean = false, cancelable: Boolean = false) {
        super(type, bubbles, cancelable);
    }
    override public function clone(): Event { return new TimerEvent(this.type, this.bubbles, this.cancelable); }
    override public function toString(): String {
        return this.formatToString("TimerEvent", "type", "bubbles", "cancelable", "eventPhase");
    }
    // Asks the player to draw as soon as this event's listeners are done.
    public native function updateAfterEvent(): void;
}

}

package zorvel.utils {

import zorvel.events.EventDispatcher;
import zorvel.events.TimerEvent;

[native(cls="TimerClass", instance="TimerObject")]
public class Timer extends EventDispatcher {
    private var m_delay: Number;
    private var m_repeatCount: int;
    private var m_iteration: int = 0;

    public function Timer(delay: Number, repeatCount: int = 0) {
        super();
        if (!(delay >= 0) || !isFinite(delay)) Error.throwError(RangeError, 2066);
        this.m_delay = delay;
        this.m_repeatCount = repeatCount;
    }

    public function get delay(): Number { return this.m_delay; }
    public function set delay(value: Number): void {
        if (!(value >= 0) || !isFinite(value)) Error.throwError(RangeError, 2066);
        this.m_delay = value;
        // A running timer goes on at the new delay, from now.
        if (this.running) {
            this.stop();
            this.start();
        }
    }
    public function get repeatCount(): int { return this.m_repeatCount; }
    public function set repeatCount(value: int): void {
        this.m_repeatCount = value;
        if (this.running && value != 0 && this.m_iteration >= value) this.stop();
    }
    public function get currentCount(): int { return this.m_iteration; }

    public function start(): void {
        if (!this.running) this._start(this.m_delay, this.tick);
    }
    public function reset(): void {
        if (this.running) this.stop();
        this.m_iteration = 0;
    }
    public native function stop(): void;
    public native function get running(): Boolean;

    private function tick(): void {
        this.m_iteration = this.m_iteration + 1;
        this._timerDispatch();
        if (this.m_repeatCount != 0 && this.m_iteration >= this.m_repeatCount) {
            this.stop();
            this.dispatchEvent(new TimerEvent(TimerEvent.TIMER_COMPLETE, false, false));
        }
    }

    private native function _start(delay: Number, closure: Function): void;
    private native function _timerDispatch(): void;
}

// The timer of one setInterval or setTimeout: it calls its closure with its arguments when due and
// stays in the list of intervals under its id until it is cleared (a timeout clears itself when it
// fires; the player clears those of a movie that goes away through clearArrayEntry).
public class SetIntervalTimer extends Timer {
    private static var s_intervals: Object = new Object();
    private static var s_lastId: uint = 0;

    private var m_closure: Function;
    private var m_arguments: Array;
    internal var m_id: uint;

    public function SetIntervalTimer(closure: Function, delay: Number, repeats: Boolean, rest: Array) {
        super(delay, repeats ? 0 : 1);
        this.m_closure = closure;
        this.m_arguments = rest;
        SetIntervalTimer.s_lastId = SetIntervalTimer.s_lastId + 1;
        this.m_id = SetIntervalTimer.s_lastId;
        SetIntervalTimer.s_intervals[this.m_id] = this;
        this.addEventListener(TimerEvent.TIMER, this.onTimer);
        this.start();
    }

    internal static function clear(id: uint): void {
        var timer: SetIntervalTimer = SetIntervalTimer.s_intervals[id] as SetIntervalTimer;
        if (timer == null) return;
        timer.stop();
        timer.clearArrayEntry();
    }

    internal function clearArrayEntry(): void {
        delete SetIntervalTimer.s_intervals[this.m_id];
    }

    private function onTimer(e: TimerEvent): void {
        if (this.repeatCount != 0) this.clearArrayEntry();
        this.m_closure.apply(null, this.m_arguments);
    }
}

// Calls the closure with the arguments every `delay` milliseconds; the id for clearInterval.
public function setInterval(closure: Function, delay: Number, ...args): uint {
    return new SetIntervalTimer(closure, delay, true, args).m_id;
}

// Calls the closure with the arguments once, after `delay` milliseconds; the id for clearTimeout.
public function setTimeout(closure: Function, delay: Number, ...args): uint {
    return new SetIntervalTimer(closure, delay, false, args).m_id;
}

public function clearInterval(id: uint): void { SetIntervalTimer.clear(id); }

public function clearTimeout(id: uint): void { SetIntervalTimer.clear(id); }

}
