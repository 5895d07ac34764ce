// The events of a context menu: "menuSelect" on the menu when the user opens it, then
// "menuItemSelect" on the item the user picks, each with the object whose menu it is and the
// object under the pointer.
package zorvel.events {

import zorvel.display.InteractiveObject;
import zorvel.events.Event;

public class ContextMenuEvent extends Event {
    public static const MENU_ITEM_SELECT: String = "menuItemSelect";
    public static const MENU_SELECT: String = "menuSelect";

    private var m_mouseTarget: InteractiveObject;
    private var m_contextMenuOwner: InteractiveObject;
    private var m_isMouseTargetInaccessible: Boolean;

    public function ContextMenuEvent(type: String, bubbles: Boolean = false, cancelable: Boolean = false,
                                     mouseTarget: InteractiveObject = null,
                                     contextMenuOwner: InteractiveObject = null) {
        super(type, bubbles, cancelable);
        this.m_mouseTarget = mouseTarget;
        this.m_contextMenuOwner = contextMenuOwner;
        this.m_isMouseTargetInaccessible = false;
    }
    public function get mouseTarget(): InteractiveObject { return this.m_mouseTarget; }
    public function set mouseTarget(value: InteractiveObject): void { this.m_mouseTarget = value; }
    public function get contextMenuOwner(): InteractiveObject { return this.m_contextMenuOwner; }
    public function set contextMenuOwner(value: InteractiveObject): void { this.m_contextMenuOwner = value; }
    public function get isMouseTargetInaccessible(): Boolean { return this.m_isMouseTargetInaccessible; }
    public function set isMouseTargetInaccessible(value: Boolean): void { this.m_isMouseTargetInaccessible = value; }

    override public function clone(): Event {
        return new ContextMenuEvent(this.type, this.bubbles, this.cancelable, this.mouseTarget,
                                    this.contextMenuOwner);
    }
    override public function toString(): String {
        return this.formatToString("ContextMenuEvent", "type", "bubbles", "cancelable", "eventPhase",
                                   "mouseTarget", "contextMenuOwner");
    }
}

}
