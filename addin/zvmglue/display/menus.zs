// The context menu's settings, which the player reads while it builds its own menu, and the
// accessibility interface, which this platform does not offer (ContextMenuGlue).
package zorvel.display {

import zorvel.events.EventDispatcher;

// The least of the platform menus that the context menu stands on: a menu, and an item with its
// label and enabled switch.
[native(cls="MenuClass", instance="MenuObject")]
public class NativeMenu extends EventDispatcher {
    public function NativeMenu() {
        super();
        this._checkPlayer();
    }
    // Refuses a player made under another (IllegalOperationError 3731).
    private native function _checkPlayer(): void;
}

[native(cls="MenuItemClass", instance="MenuItemObject")]
public class NativeMenuItem extends EventDispatcher {
    public function NativeMenuItem(label: String = "") {
        super();
        this.label = label;
    }
    public native function get label(): String;
    public native function set label(value: String): void;
    public native function get enabled(): Boolean;
    public native function set enabled(value: Boolean): void;
}

}

package zorvel.ui {

import zorvel.display.NativeMenu;
import zorvel.display.NativeMenuItem;
import zorvel.net.URLRequest;

// The built-in items' switches (save, zoom, quality, play, loop, rewind, forwardAndBack, print),
// kept natively so that the player reads them while it builds its menu.
[native(cls="ContextMenuBuiltInItemsClass", instance="MenuSwitchesObject")]
public final class ContextMenuBuiltInItems {
    public function ContextMenuBuiltInItems() { this._setAll(0xFF); }
    private native function _get(which: int): Boolean;
    private native function _set(which: int, on: Boolean): void;
    private native function _setAll(bits: int): void;
    private native function _bits(): int;
    public function get save(): Boolean { return this._get(0); }
    public function set save(on: Boolean): void { this._set(0, on); }
    public function get zoom(): Boolean { return this._get(1); }
    public function set zoom(on: Boolean): void { this._set(1, on); }
    public function get quality(): Boolean { return this._get(2); }
    public function set quality(on: Boolean): void { this._set(2, on); }
    public function get play(): Boolean { return this._get(3); }
    public function set play(on: Boolean): void { this._set(3, on); }
    public function get loop(): Boolean { return this._get(4); }
    public function set loop(on: Boolean): void { this._set(4, on); }
    public function get rewind(): Boolean { return this._get(5); }
    public function set rewind(on: Boolean): void { this._set(5, on); }
    public function get forwardAndBack(): Boolean { return this._get(6); }
    public function set forwardAndBack(on: Boolean): void { this._set(6, on); }
    public function get print(): Boolean { return this._get(7); }
    public function set print(on: Boolean): void { this._set(7, on); }
    public function clone(): ContextMenuBuiltInItems {
        var c: ContextMenuBuiltInItems = new ContextMenuBuiltInItems();
        c._setAll(this._bits());
        return c;
    }
}

// The clipboard items' switches (cut, copy, paste, clear, selectAll).
[native(cls="ContextMenuClipboardItemsClass", instance="MenuSwitchesObject")]
public final class ContextMenuClipboardItems {
    public function ContextMenuClipboardItems() { this._setAll(0x10); }
    private native function _get(which: int): Boolean;
    private native function _set(which: int, on: Boolean): void;
    private native function _setAll(bits: int): void;
    private native function _bits(): int;
    public function get cut(): Boolean { return this._get(0); }
    public function set cut(on: Boolean): void { this._set(0, on); }
    public function get copy(): Boolean { return this._get(1); }
    public function set copy(on: Boolean): void { this._set(1, on); }
    public function get paste(): Boolean { return this._get(2); }
    public function set paste(on: Boolean): void { this._set(2, on); }
    public function get clear(): Boolean { return this._get(3); }
    public function set clear(on: Boolean): void { this._set(3, on); }
    public function get selectAll(): Boolean { return this._get(4); }
    public function set selectAll(on: Boolean): void { this._set(4, on); }
    public function clone(): ContextMenuClipboardItems {
        var c: ContextMenuClipboardItems = new ContextMenuClipboardItems();
        c._setAll(this._bits());
        return c;
    }
}

[native(cls="ContextMenuClass", instance="ContextMenuObject")]
public final class ContextMenu extends NativeMenu {
    public function ContextMenu() {
        super();
        if (this._construct()) this.clipboardItems = new ContextMenuClipboardItems();
        this.builtInItems = new ContextMenuBuiltInItems();
        this.customItems = [];
    }
    // Refuses a player made under another (IllegalOperationError 3731); true when the running
    // content is of version 10 or later.
    private native function _construct(): Boolean;
    private static native function _checkSupported(): Boolean;
    private static native function _clipboardVersion(): Boolean;
    public static function get isSupported(): Boolean { return ContextMenu._checkSupported(); }

    public native function get builtInItems(): ContextMenuBuiltInItems;
    public native function set builtInItems(value: ContextMenuBuiltInItems): void;
    public native function get customItems(): Array;
    public native function set customItems(value: Array): void;
    public native function get link(): URLRequest;
    public native function set link(value: URLRequest): void;
    public native function get clipboardMenu(): Boolean;
    public native function set clipboardMenu(value: Boolean): void;
    public native function get clipboardItems(): ContextMenuClipboardItems;
    public native function set clipboardItems(value: ContextMenuClipboardItems): void;

    public function hideBuiltInItems(): void {
        var items: ContextMenuBuiltInItems = this.builtInItems;
        if (items == null) return;
        items.save = false;
        items.zoom = false;
        items.quality = false;
        items.play = false;
        items.loop = false;
        items.rewind = false;
        items.forwardAndBack = false;
        items.print = false;
    }
    public function cloneLinkAndClipboardProperties(target: ContextMenu): void {
        if (!ContextMenu._clipboardVersion()) return;
        target.clipboardMenu = this.clipboardMenu;
        target.link = this.link;
        var items: ContextMenuClipboardItems = this.clipboardItems;
        target.clipboardItems = items != null ? items.clone() : null;
    }
    public function clone(): ContextMenu {
        var c: ContextMenu = new ContextMenu();
        var built: ContextMenuBuiltInItems = this.builtInItems;
        c.builtInItems = built != null ? built.clone() : null;
        this.cloneLinkAndClipboardProperties(c);
        var items: Array = [];
        var custom: Array = this.customItems;
        if (custom != null) {
            for (var i: int = 0; i < custom.length; i++) items.push((custom[i] as ContextMenuItem).clone());
        }
        c.customItems = items;
        return c;
    }
}

[native(cls="ContextMenuItemClass", instance="ContextMenuItemObject")]
public final class ContextMenuItem extends NativeMenuItem {
    public function ContextMenuItem(caption: String, separatorBefore: Boolean = false, enabled: Boolean = true,
                                    visible: Boolean = true) {
        super();
        this._construct();
        this.caption = caption;
        this.separatorBefore = separatorBefore;
        this.enabled = enabled;
        this.visible = visible;
    }
    private native function _construct(): void;
    public function get caption(): String { return this.label; }
    public function set caption(value: String): void { this.label = value; }
    public native function get separatorBefore(): Boolean;
    public native function set separatorBefore(value: Boolean): void;
    public native function get visible(): Boolean;
    public native function set visible(value: Boolean): void;
    public function clone(): ContextMenuItem {
        return new ContextMenuItem(this.caption, this.separatorBefore, this.enabled, this.visible);
    }
}

}

package zorvel.accessibility {

import zorvel.errors.IllegalOperationError;

// No accessibility service is offered here: nothing is active and no event can be sent.
[native(cls="AccessibilityClass", construct="none")]
public final class Accessibility {
    private static native function _isTopLevelPlayer(): Boolean;
    public static function get active(): Boolean { return false; }
    public static function updateProperties(): void {
        if (Accessibility._isTopLevelPlayer()) Error.throwError(IllegalOperationError, 2014);
    }
    public static function sendEvent(source: Object, childID: uint, eventType: uint, nonHTML: Boolean = false): void {
        Error.throwError(IllegalOperationError, 2014);
    }
}

}
