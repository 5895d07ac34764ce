// What was clicked on a toast notice (ToastWindow).
package zorvel.events {

import zorvel.events.Event;

public class ToastWindowEvent extends Event {
    public static const CLICK: String = "click";
    public static const MESSAGE: String = "message";
    public static const BUTTON1: String = "button1";
    public static const BUTTON2: String = "button2";
    public static const CLOSE_BUTTON: String = "close_button";
    public static const NONE: String = "none";

    private var m_clickTarget: String;

    public function ToastWindowEvent(type: String, bubbles: Boolean = true, cancelable: Boolean = false,
                                     clickTarget: String = null) {
        super(type, bubbles, cancelable);
        m_clickTarget = clickTarget;
    }
    public function get clickTarget(): String { return m_clickTarget; }
    public function set clickTarget(value: String): void { m_clickTarget = value; }

    override public function clone(): Event {
        return new ToastWindowEvent(this.type, this.bubbles, this.cancelable, m_clickTarget);
    }
    override public function toString(): String {
        return this.formatToString("ToastWindowEvent", "type", "bubbles", "cancelable", "clickTarget");
    }
}

}
