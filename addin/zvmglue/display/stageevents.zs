// The events the player sends about itself: throttling of its frame rate and full-screen changes
// of the stage (PlayerZvmCoreBroadcasts).
package zorvel.events {

import zorvel.events.Event;

public class ThrottleEvent extends Event {
    public static const THROTTLE: String = "throttle";

    private var m_state: String;
    private var m_targetFrameRate: Number;

    public function ThrottleEvent(type: String, bubbles: Boolean = false, cancelable: Boolean = false,
                                  state: String = null, targetFrameRate: Number = 0) {
        super(type, bubbles, cancelable);
        this.m_state = state;
        this.m_targetFrameRate = targetFrameRate;
    }
    public function get state(): String { return this.m_state; }
    public function get targetFrameRate(): Number { return this.m_targetFrameRate; }

    override public function clone(): Event {
        return new ThrottleEvent(this.type, this.bubbles, this.cancelable, this.state, this.targetFrameRate);
    }
    override public function toString(): String {
        return this.formatToString("ThrottleEvent", "type", "bubbles", "cancelable", "eventPhase", "state",
                                   "targetFrameRate");
    }
}

public class FullScreenEvent extends Event {
    public static const FULL_SCREEN: String = "fullScreen";
    public static const FULL_SCREEN_INTERACTIVE_ACCEPTED: String = "fullScreenInteractiveAccepted";

    private var m_fullScreen: Boolean;
    private var m_interactive: Boolean;

    public function FullScreenEvent(type: String, bubbles: Boolean = false, cancelable: Boolean = false,
                                    fullScreen: Boolean = false, interactive: Boolean = false) {
        super(type, bubbles, cancelable);
        this.m_fullScreen = fullScreen;
        this.m_interactive = interactive;
    }
    public function get fullScreen(): Boolean { return this.m_fullScreen; }
    public function get interactive(): Boolean { return this.m_interactive; }

    override public function clone(): Event {
        return new FullScreenEvent(this.type, this.bubbles, this.cancelable, this.fullScreen, this.interactive);
    }
    override public function toString(): String {
        return this.formatToString("FullScreenEvent", "type", "bubbles", "cancelable", "eventPhase", "fullScreen",
                                   "interactive");
    }
}

}
