// An event text of a web page a WebBrowserImageProvider shows.
package zorvel.events {

import zorvel.events.Event;

public class WebBrowserBrowserEvent extends Event {
    public static const BROWSER_EVENT: String = "browserEvent";

    private var m_eventString: String;

    public function WebBrowserBrowserEvent(type: String, eventString: String, bubbles: Boolean = false,
                                           cancelable: Boolean = false) {
        super(type, bubbles, cancelable);
        m_eventString = eventString;
    }
    public function get eventString(): String { return m_eventString; }

    override public function clone(): Event {
        return new WebBrowserBrowserEvent(this.type, m_eventString, this.bubbles, this.cancelable);
    }
}

}
