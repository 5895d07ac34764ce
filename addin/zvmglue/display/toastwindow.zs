// A toast notice of the meeting movie: its texts and kind, shown and hidden in the process's toast
// window; a click on it arrives as a ToastWindowEvent (ToastWindowGlue).
package zorvel.display {

import zorvel.events.EventDispatcher;

[native(cls="ToastWindowClass", instance="ToastWindowObject")]
public class ToastWindow extends EventDispatcher {
    public static const INPUT: String = "input";
    public static const TIMER: String = "timer";

    public function ToastWindow(title: String = null, titleBarColor: uint = 0, message: String = null,
                                messageClickable: Boolean = false, firstButtonLabel: String = null,
                                secondButtonLabel: String = null, type: String = "input", period: uint = 0) {
        super();
        this.ctor(title, titleBarColor, message, messageClickable, firstButtonLabel, secondButtonLabel, type,
                  period);
    }

    private native function ctor(title: String, titleBarColor: uint, message: String, messageClickable: Boolean,
                                 firstButtonLabel: String, secondButtonLabel: String, type: String,
                                 period: uint): void;
    public native function get title(): String;
    public native function set title(value: String): void;
    public native function get titleBarColor(): uint;
    public native function set titleBarColor(value: uint): void;
    public native function get message(): String;
    public native function set message(value: String): void;
    public native function get messageClickable(): Boolean;
    public native function set messageClickable(value: Boolean): void;
    public native function get firstButtonLabel(): String;
    public native function set firstButtonLabel(value: String): void;
    public native function get secondButtonLabel(): String;
    public native function set secondButtonLabel(value: String): void;
    public native function get type(): String;
    public native function set type(value: String): void;
    public native function get period(): Number;
    public native function set period(value: Number): void;
    public native function show(): void;
    public native function hide(): void;
}

}
