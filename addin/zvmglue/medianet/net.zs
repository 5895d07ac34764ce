// Socket: a raw TCP connection with typed reads and writes (the natives in SocketGlue).
package zorvel.net {

import zorvel.events.EventDispatcher;
import zorvel.events.SecurityErrorEvent;
import zorvel.events.TimerEvent;
import zorvel.utils.ByteArray;
import zorvel.utils.Timer;

[native(cls="SocketClass", instance="SocketObject")]
public class Socket extends EventDispatcher {
    public static const MIN_TIMEOUT: uint = 250;
    private var _timeout: uint;
    // Runs from each connect until it fires or close stops it: an attempt the policy refused, or a
    // socket not connected by then, hears the security error built at connect.
    private var _timeoutTimer: Timer;
    private var _timeoutEvent: SecurityErrorEvent;

    public function Socket(host: String = null, port: int = 0) {
        super();
        this._init();
        if (host != null) this.connect(host, port);
    }

    private function _init(): void {
        if (_timeoutTimer != null) return;
        _timeout = 20000;
        _timeoutTimer = new Timer(_timeout);
        _timeoutTimer.addEventListener(TimerEvent.TIMER, this.onTimeout);
    }

    private function onTimeout(event: TimerEvent): void {
        _timeoutTimer.stop();
        if (this.didFailureOccur()) this.dispatchEvent(_timeoutEvent);
        else if (!this.connected) this.dispatchEvent(_timeoutEvent);
    }

    public function connect(host: String, port: int): void {
        this._init();
        _timeoutEvent = new SecurityErrorEvent(SecurityErrorEvent.SECURITY_ERROR, false, false,
                                               this.internalGetSecurityErrorMessage(host, port));
        _timeoutTimer.reset();
        _timeoutTimer.delay = _timeout;
        _timeoutTimer.start();
        this.internalConnect(host, port);
    }
    public function close(): void {
        this._init();
        _timeoutTimer.stop();
        _timeoutTimer.reset();
        this.internalClose();
    }
    // A new time-out takes effect at the next connect.
    public function get timeout(): uint { return _timeout; }
    public function set timeout(value: uint): void { _timeout = value < MIN_TIMEOUT ? MIN_TIMEOUT : value; }

    public native function get connected(): Boolean;
    public native function get bytesAvailable(): uint;
    public native function get bytesPending(): uint;
    public native function get objectEncoding(): uint;
    public native function set objectEncoding(value: uint): void;
    public native function get endian(): String;
    public native function set endian(value: String): void;
    public native function flush(): void;
    public native function readBytes(bytes: ByteArray, offset: uint = 0, length: uint = 0): void;
    public native function writeBytes(bytes: ByteArray, offset: uint = 0, length: uint = 0): void;
    public native function readObject(): *;
    public native function writeObject(object: *): void;
    public native function readBoolean(): Boolean;
    public native function readByte(): int;
    public native function readUnsignedByte(): uint;
    public native function readShort(): int;
    public native function readUnsignedShort(): uint;
    public native function readInt(): int;
    public native function readUnsignedInt(): uint;
    public native function readFloat(): Number;
    public native function readDouble(): Number;
    public native function readMultiByte(length: uint, charSet: String): String;
    public native function readUTF(): String;
    public native function readUTFBytes(length: uint): String;
    public native function writeBoolean(value: Boolean): void;
    public native function writeByte(value: int): void;
    public native function writeShort(value: int): void;
    public native function writeInt(value: int): void;
    public native function writeUnsignedInt(value: uint): void;
    public native function writeFloat(value: Number): void;
    public native function writeDouble(value: Number): void;
    public native function writeMultiByte(value: String, charSet: String): void;
    public native function writeUTF(value: String): void;
    public native function writeUTFBytes(value: String): void;

    private native function internalConnect(host: String, port: int): void;
    private native function internalClose(): void;
    private native function didFailureOccur(): Boolean;
    private native function internalGetSecurityErrorMessage(host: String, port: int): String;
}

}
