// SharedObject: data a movie keeps between runs in a file of its domain (the natives in
// SharedObjectGlue), and the event that lists what changed in a shared object's data.
package zorvel.events {

import zorvel.events.Event;

public class SyncEvent extends Event {
    public static const SYNC: String = "sync";

    private var m_changeList: Array;

    public function SyncEvent(type: String, bubbles: Boolean = false, cancelable: Boolean = false,
                              changeList: Array = null) {
        super(type, bubbles, cancelable);
        this.m_changeList = changeList;
    }
    public function get changeList(): Array { return this.m_changeList; }
    public function set changeList(value: Array): void { this.m_changeList = value; }

    override public function clone(): Event {
        return new SyncEvent(this.type, this.bubbles, this.cancelable, this.changeList);
    }
    override public function toString(): String {
        return this.formatToString("SyncEvent", "type", "bubbles", "cancelable", "eventPhase", "changeList");
    }
}

}

package zorvel.net {

import zorvel.events.EventDispatcher;
import zorvel.net.NetConnection;

[native(cls="SharedObjectClass", instance="SharedObjectObject")]
public class SharedObject extends EventDispatcher {
    // The operations of the object's store that invoke calls.
    public static const kConnect: uint = 0;
    public static const kSend: uint = 1;
    public static const kFlush: uint = 2;
    public static const kClose: uint = 3;
    public static const kGetSize: uint = 4;
    public static const kSetFps: uint = 5;
    public static const kClear: uint = 6;

    public function SharedObject() {
        super();
    }

    public static native function getLocal(name: String, localPath: String = null, secure: Boolean = false): SharedObject;
    public static native function getRemote(name: String, remotePath: String = null, persistence: Object = false,
                                            secure: Boolean = false): SharedObject;
    public static native function deleteAll(url: String): int;
    public static native function getDiskUsage(url: String): int;

    public static function get defaultObjectEncoding(): uint { return SharedObject._getDefaultObjectEncoding(); }
    public static function set defaultObjectEncoding(value: uint): void { SharedObject._setDefaultObjectEncoding(value); }
    private static native function _getDefaultObjectEncoding(): uint;
    private static native function _setDefaultObjectEncoding(value: uint): void;

    // Backups are not this platform's: the setting is accepted and always reads false.
    public static function get preventBackup(): Boolean { return SharedObject.preventBackupImpl; }
    public static function set preventBackup(value: Boolean): void { SharedObject.preventBackupImpl = value; }
    private static function get preventBackupImpl(): Boolean { return false; }
    private static function set preventBackupImpl(value: Boolean): void {}

    public native function get data(): Object;
    public native function get objectEncoding(): uint;
    public native function set objectEncoding(value: uint): void;
    public native function get client(): Object;
    public native function set client(value: Object): void;
    public native function setDirty(propertyName: String): void;
    private native function invoke(index: uint, ...args): *;
    private native function invokeWithArgsArray(index: uint, args: Array): *;

    public function connect(connection: NetConnection, params: String = null): void {
        if (!Boolean(this.invoke(SharedObject.kConnect, connection, params))) Error.throwError(Error, 2139);
    }
    public function close(): void { this.invoke(SharedObject.kClose); }
    public function clear(): void { this.invoke(SharedObject.kClear); }
    public function set fps(value: Number): void { this.invoke(SharedObject.kSetFps, value); }
    public function get size(): uint { return uint(this.invoke(SharedObject.kGetSize)); }
    public function send(...rest): void { this.invokeWithArgsArray(SharedObject.kSend, rest); }

    public function flush(minDiskSpace: int = 0): String {
        var backup: Boolean = SharedObject.preventBackupImpl;
        var result: * = this.invoke(SharedObject.kFlush, minDiskSpace);
        if (result === true) {
            if (SharedObject.preventBackupImpl != backup) SharedObject.preventBackupImpl = backup;
            return "flushed";
        }
        if (result === "pending") return "pending";
        Error.throwError(Error, 2130);
        return null;
    }

    public function setProperty(propertyName: String, value: Object = null): void {
        if (this.data[propertyName] != value) {
            this.data[propertyName] = value;
            this.setDirty(propertyName);
        }
    }
}

}
