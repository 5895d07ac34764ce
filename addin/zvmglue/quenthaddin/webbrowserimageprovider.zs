// A web page of the meeting movie, drawn by one browser-engine helper: its frames fetched into
// bitmaps on "browserFrame", its event texts as WebBrowserBrowserEvents, the user's input sent to
// it, and the helper's download polled for script (WebBrowserImageProviderGlue).
package zorvel.QuenthAddin {

import zorvel.display.BitmapData;
import zorvel.events.Event;
import zorvel.events.EventDispatcher;
import zorvel.events.TimerEvent;
import zorvel.utils.Timer;

[native(cls="WebBrowserImageProviderClass", instance="WebBrowserImageProviderObject")]
public final class WebBrowserImageProvider extends EventDispatcher {
    private static var m_Timer: Timer;
    private static var m_completeHandler: Function;
    private static var m_errorHandler: Function;
    private static var m_progressHandler: Function;
    private static var m_callbackValue: Object;

    public function WebBrowserImageProvider() {
        super();
        this.ctor();
    }

    private native function ctor(): void;
    public native function dispose(): void;
    public native function get address(): String;
    public native function set address(value: String): void;
    public native function canGoBack(): Boolean;
    public native function goBack(): Boolean;
    public native function canGoForward(): Boolean;
    public native function goForward(): Boolean;
    public native function get interactive(): Boolean;
    public native function set interactive(value: Boolean): void;
    public native function setPageSize(width: uint, height: uint): void;
    public native function onMouseMove(x: int, y: int): void;
    public native function onMouseDown(x: int, y: int, shift: Boolean, control: Boolean, alt: Boolean,
                                       command: Boolean): void;
    public native function onMouseUp(x: int, y: int, shift: Boolean, control: Boolean, alt: Boolean,
                                     command: Boolean): void;
    public native function onMouseWheel(x: int, y: int, deltaX: int, deltaY: int): void;
    public native function onKeyDown(keyCode: uint, charCode: uint, shift: Boolean, control: Boolean,
                                     alt: Boolean): void;
    public native function onKeyUp(keyCode: uint, charCode: uint, shift: Boolean, control: Boolean,
                                   alt: Boolean): void;
    public native function onFocus(focus: Boolean): void;
    public native function executeJavascript(script: String): void;
    public native function sendDialogCallback(success: Boolean, text: String): void;
    public native function getCurrentFrame(destination: BitmapData): void;

    public static native function get haveAllComponents(): Boolean;
    public static native function getVersion(): String;
    public static native function downloadComponent(url: String = ""): Boolean;
    public static native function isDownloadComplete(): Boolean;
    public static native function getError(): String;
    public static native function getProgress(): uint;

    public static function downloadComponents(completeHandler: Function, errorHandler: Function,
                                              progressHandler: Function, callbackValue: Object,
                                              url: String = ""): Boolean {
        if (!WebBrowserImageProvider.downloadComponent(url)) return false;
        WebBrowserImageProvider.m_completeHandler = completeHandler;
        WebBrowserImageProvider.m_errorHandler = errorHandler;
        WebBrowserImageProvider.m_progressHandler = progressHandler;
        WebBrowserImageProvider.m_callbackValue = callbackValue;
        WebBrowserImageProvider.m_Timer = new Timer(500, 0);
        WebBrowserImageProvider.m_Timer.addEventListener(TimerEvent.TIMER, WebBrowserImageProvider.onTimer);
        WebBrowserImageProvider.m_Timer.start();
        return true;
    }

    public static function onTimer(event: Event): void {
        if (!WebBrowserImageProvider.isDownloadComplete()) {
            WebBrowserImageProvider.m_progressHandler(WebBrowserImageProvider.getProgress(), WebBrowserImageProvider.m_callbackValue);
            return;
        }
        // A poll replaced by a later downloadComponents stops here without answering, so the
        // current poll answers once and an ended poll never runs on.
        var timer: Timer = event != null ? event.target as Timer : null;
        if (timer == null) timer = WebBrowserImageProvider.m_Timer;
        if (timer != null) {
            timer.stop();
            timer.removeEventListener(TimerEvent.TIMER, WebBrowserImageProvider.onTimer);
        }
        if (timer != WebBrowserImageProvider.m_Timer) return;
        WebBrowserImageProvider.m_Timer = null;
        var name: String = WebBrowserImageProvider.getError();
        if (name == "CefSuccess")
            WebBrowserImageProvider.m_completeHandler(name, WebBrowserImageProvider.m_callbackValue);
        else
            WebBrowserImageProvider.m_errorHandler(name, WebBrowserImageProvider.m_callbackValue);
    }
}

}
