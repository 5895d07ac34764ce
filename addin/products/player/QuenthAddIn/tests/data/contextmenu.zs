// The context menu movie: the stage's menu holds a disabled item and, below a separator, one that
// renames and disables itself when picked. Each time the menu is about to show it traces what its
// items read; a pick traces the item and whether the menu's owner is the stage. The menu is set
// on the first frame; the movie is ready on its third.
package {
import zorvel.display.Sprite;
import zorvel.events.ContextMenuEvent;
import zorvel.events.Event;
import zorvel.ui.ContextMenu;
import zorvel.ui.ContextMenuItem;
public class ContextMenuMovie extends Sprite {
    private var menu: ContextMenu;
    private var off: ContextMenuItem;
    private var mine: ContextMenuItem;
    private var frames: int = 0;
    public function ContextMenuMovie() {
        super();
        this.graphics.beginFill(0xC02040);
        this.graphics.drawRect(0, 0, 80, 80);
        this.graphics.endFill();
        this.menu = new ContextMenu();
        this.menu.hideBuiltInItems();
        this.off = new ContextMenuItem("Unavailable", false, false);
        this.mine = new ContextMenuItem("Caf\u00e9", true);
        this.mine.addEventListener("menuItemSelect", this.onMine);
        this.menu.customItems.push(this.off);
        this.menu.customItems.push(this.mine);
        this.menu.addEventListener("menuSelect", this.onShow);
        this.addEventListener(Event.ENTER_FRAME, this.onEnter);
    }
    private function onEnter(e: Event): void {
        ++this.frames;
        if (this.frames == 1) this.stage.contextMenu = this.menu;
        if (this.frames == 3) trace("ready");
    }
    private function onShow(e: ContextMenuEvent): void {
        trace("shows", this.off.caption, this.off.enabled, this.mine.caption, this.mine.enabled);
    }
    private function onMine(e: ContextMenuEvent): void {
        trace("picked", this.mine.caption, e.contextMenuOwner == this.stage);
        this.mine.caption = "Picked";
        this.mine.enabled = false;
    }
}
}
