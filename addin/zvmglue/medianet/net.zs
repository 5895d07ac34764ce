// Socket: a raw TCP connection with typed reads and writes (the natives in SocketGlue).
package zorvel.net {

import zorvel.events.EventDispatcher;
import zorvel.events.SecurityErrorEvent;
import zorvel.events.TimerEvent;
import zorvel.security.X509Certificate;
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


// SecureSocket: a TLS connection to a server whose certificate chain and name are verified; the
// server's certificate stays readable while the socket is open (the natives in SecureSocketGlue).
[native(cls="SecureSocketClass", instance="SecureSocketObject")]
public class SecureSocket extends EventDispatcher {
    // The results of a connect attempt, as getConnectionResult answers them.
    public static const SSL_OK: int = 0;
    public static const SSL_NOT_AVAILABLE: int = 1;
    public static const SSL_NO_CONNECTION: int = 2;
    public static const SSL_HANDSHAKE_FAILED: int = 3;
    public static const SSL_API_FAILURE: int = 4;
    public static const SSL_CERT_EXPIRED: int = 5;
    public static const SSL_CERT_PRINCIPAL_MISMATCH: int = 6;
    public static const SSL_CERT_UNTRUSTED_SIGNERS: int = 7;
    public static const SSL_CERT_REVOKED: int = 8;
    public static const SSL_CERT_INVALID: int = 9;
    public static const SSL_CERT_INVALID_CHAIN: int = 10;
    public static const SSL_CERT_NOT_YET_VALID: int = 11;
    public static const SSL_CERT_API_ERROR: int = 12;
    public function SecureSocket() { super(); }
    public native function connect(host: String, port: int): void;
    public native function close(): void;
    public native function get connected(): Boolean;
    public native function get serverCertificate(): X509Certificate;
    // The result of the last connect attempt, and whether one has ended.
    public native function getConnectionResult(): int;
    public native function getConnectionResultSet(): Boolean;
    // DER bytes of a certificate that the next connect trusts as a root (trusted) or offers for
    // building the server's chain.
    public native function addBinaryChainBuildingCertificate(certificate: ByteArray, trusted: Boolean): void;
}

// The groupspec texts of peer-to-peer groups: one hexadecimal option text per feature, put
// together in a fixed order (the natives in GroupSpecifierGlue).
public class GroupSpecifier {
    private var m_routing: String;
    private var m_multicast: String;
    private var m_objectReplication: String;
    private var m_posting: String;
    private var m_publishAuthHash: String;
    private var m_postingAuthHash: String;
    private var m_ipMulticastAddresses: String;
    private var m_bootstrapPeers: String;
    private var m_openServerChannel: String;
    private var m_disablePeerToPeer: String;
    private var m_tag: String;
    private var m_unique: String;
    private var m_publishAuth: String;
    private var m_postingAuth: String;
    private var m_ipMulticastMemberUpdates: String;
    private var m_minGroupspecVersion: int;

    public function GroupSpecifier(name: String) {
        if (name == null || name.length == 0) throw new ArgumentError("Name can not be empty");
        this.m_tag = GroupSpecifier.toOption(0x0e, GroupSpecifier.byteArrayToHex(GroupSpecifier.stringToBytes(name)));
        this.m_unique = "";
        this.m_routing = "";
        this.m_multicast = "";
        this.m_objectReplication = "";
        this.m_posting = "";
        this.setPublishPassword(null);
        this.setPostingPassword(null);
        this.m_ipMulticastAddresses = "";
        this.m_bootstrapPeers = "";
        this.m_openServerChannel = "";
        this.m_disablePeerToPeer = "";
        this.m_ipMulticastMemberUpdates = "";
        this.m_minGroupspecVersion = this.dwzVersion >= 18 ? 2 : 1;
    }

    public static function get maxSupportedGroupspecVersion(): int { return 2; }

    public function makeUnique(): void { this.m_unique = GroupSpecifier.toOption(0x0e, GroupSpecifier.GetCryptoRandomString(32)); }

    public function get routingEnabled(): Boolean { return this.m_routing != ""; }
    public function set routingEnabled(value: Boolean): void { this.m_routing = value ? "0100" : ""; }
    public function get multicastEnabled(): Boolean { return this.m_multicast != ""; }
    public function set multicastEnabled(value: Boolean): void { this.m_multicast = value ? "0101" : ""; }
    public function get objectReplicationEnabled(): Boolean { return this.m_objectReplication != ""; }
    public function set objectReplicationEnabled(value: Boolean): void { this.m_objectReplication = value ? "0102" : ""; }
    public function get postingEnabled(): Boolean { return this.m_posting != ""; }
    public function set postingEnabled(value: Boolean): void { this.m_posting = value ? "0103" : ""; }
    public function get serverChannelEnabled(): Boolean { return this.m_openServerChannel != ""; }
    public function set serverChannelEnabled(value: Boolean): void { this.m_openServerChannel = value ? "010c" : ""; }
    public function get peerToPeerDisabled(): Boolean { return this.m_disablePeerToPeer != ""; }
    public function set peerToPeerDisabled(value: Boolean): void { this.m_disablePeerToPeer = value ? "010d" : ""; }
    public function get ipMulticastMemberUpdatesEnabled(): Boolean { return this.m_ipMulticastMemberUpdates != ""; }
    public function set ipMulticastMemberUpdatesEnabled(value: Boolean): void {
        this.m_ipMulticastMemberUpdates = value ? "011b" : "";
    }

    public function setPublishPassword(password: String = null, salt: String = null): void {
        if (password == null || password.length == 0) {
            this.m_publishAuthHash = "";
            this.m_publishAuth = "";
            return;
        }
        const bytes: ByteArray = GroupSpecifier.stringToBytes(password);
        this.m_publishAuth = GroupSpecifier.toOption(0x15, GroupSpecifier.byteArrayToHex(bytes));
        this.m_publishAuthHash = GroupSpecifier.toOption(0x05, GroupSpecifier.SaltedSHA256(salt, bytes));
    }

    public function setPostingPassword(password: String = null, salt: String = null): void {
        if (password == null || password.length == 0) {
            this.m_postingAuthHash = "";
            this.m_postingAuth = "";
            return;
        }
        const bytes: ByteArray = GroupSpecifier.stringToBytes(password);
        this.m_postingAuth = GroupSpecifier.toOption(0x17, GroupSpecifier.byteArrayToHex(bytes));
        this.m_postingAuthHash = GroupSpecifier.toOption(0x07, GroupSpecifier.SaltedSHA256(salt, bytes));
    }

    public function addBootstrapPeer(peerID: String): void { this.m_bootstrapPeers += GroupSpecifier.encodeBootstrapPeerIDSpec(peerID); }

    public function addIPMulticastAddress(address: String, port: * = null, source: String = null): void {
        this.m_ipMulticastAddresses += GroupSpecifier.encodeIPMulticastAddress(address, port, source);
    }

    public function get minGroupspecVersion(): int { return this.m_minGroupspecVersion; }
    public function set minGroupspecVersion(value: int): void { this.m_minGroupspecVersion = value > 1 ? value : 1; }

    public function groupspecWithoutAuthorizations(): String {
        var text: String = "G:";
        if (this.m_minGroupspecVersion > 1) text += GroupSpecifier.toOption(0x7f, GroupSpecifier.vlu(uint(this.m_minGroupspecVersion)));
        text += this.m_routing + this.m_multicast + this.m_objectReplication + this.m_posting + this.m_publishAuthHash + this.m_postingAuthHash +
            this.m_openServerChannel + this.m_disablePeerToPeer + this.m_tag + this.m_unique + this.m_ipMulticastMemberUpdates;
        return text + "00" + this.groupspecExtras();
    }

    public function authorizations(): String { return this.m_publishAuth + this.m_postingAuth; }
    public function groupspecWithAuthorizations(): String { return this.groupspecWithoutAuthorizations() + this.authorizations(); }
    public function toString(): String { return groupspecWithAuthorizations(); }

    public static function encodePostingAuthorization(password: String): String {
        return GroupSpecifier.toOption(0x17, GroupSpecifier.byteArrayToHex(GroupSpecifier.stringToBytes(password)));
    }
    public static function encodePublishAuthorization(password: String): String {
        return GroupSpecifier.toOption(0x15, GroupSpecifier.byteArrayToHex(GroupSpecifier.stringToBytes(password)));
    }
    public static function encodeBootstrapPeerIDSpec(peerID: String): String { return GroupSpecifier.toOption(0x0b, peerID); }
    public static function encodeIPMulticastAddressSpec(address: String, port: * = null, source: String = null): String {
        return GroupSpecifier.encodeIPMulticastAddress(address, port, source);
    }

    private function clearIPMulticastAddresses(): void { this.m_ipMulticastAddresses = ""; }
    private function clearBootstrapPeers(): void { this.m_bootstrapPeers = ""; }
    private function groupspecExtras(): String { return this.m_ipMulticastAddresses + this.m_bootstrapPeers; }

    private static function hexByte(n: uint): String {
        if (n > 255) throw new RangeError();
        const digits: String = "0123456789abcdef";
        return digits.charAt(n >> 4) + digits.charAt(n & 15);
    }

    private static function vlu(n: uint): String {
        var text: String = "";
        var flag: uint = 0;
        do {
            text = GroupSpecifier.hexByte((n & 0x7f) + flag) + text;
            flag = 0x80;
            n = n >>> 7;
        } while (n != 0);
        return text;
    }

    private static function toOption(type: uint, value: String): String {
        const s: String = GroupSpecifier.vlu(type) + value;
        return GroupSpecifier.vlu(uint(s.length >> 1)) + s;
    }

    private static function stringToBytes(text: String): ByteArray {
        const bytes: ByteArray = new ByteArray();
        bytes.writeUTFBytes(text);
        return bytes;
    }

    private static function byteArrayToHex(bytes: ByteArray): String {
        var text: String = "";
        for (var i: uint = 0; i < bytes.length; i++) text += GroupSpecifier.hexByte(bytes[i]);
        return text;
    }

    private static function SHA256(bytes: ByteArray): String { return GroupSpecifier.calcSHA256Digest(bytes); }

    private static function SaltedSHA256(salt: String, bytes: ByteArray): String {
        if (salt == null || salt.length == 0) return GroupSpecifier.SHA256(bytes);
        const salted: ByteArray = GroupSpecifier.stringToBytes(salt);
        const text: String = GroupSpecifier.byteArrayToHex(salted);
        salted.position = salted.length;
        salted.writeBytes(bytes);
        return text + GroupSpecifier.SHA256(salted);
    }

    private static function encodeIPMulticastAddress(address: String, port: *, source: String): String {
        var text: String;
        var v6: Boolean = true;
        try {
            text = GroupSpecifier.inet_ptohex6(address, port);
        } catch (e: Error) {
            v6 = false;
            text = GroupSpecifier.inet_ptohex4(address, port);
        }
        if (source != null && source.length > 0) {
            const from: String = v6 ? GroupSpecifier.inet_ptohex6(source, 0) : GroupSpecifier.inet_ptohex4(source, 0);
            text += from.substr(0, from.length - 4);
        }
        return GroupSpecifier.toOption(0x0a, text);
    }

    private static function inet_ptohex4(address: String, port: * = null): String {
        var found: Array;
        var portValue: int;
        if (port == null) {
            found = new RegExp("\\[(\\d+)\\.(\\d+)\\.(\\d+)\\.(\\d+)\\]:(\\d+)").exec(address);
            if (found == null) found = new RegExp("(\\d+)\\.(\\d+)\\.(\\d+)\\.(\\d+):(\\d+)").exec(address);
            if (found != null) portValue = int(found[5]);
        } else {
            found = new RegExp("\\[(\\d+)\\.(\\d+)\\.(\\d+)\\.(\\d+)\\]").exec(address);
            if (found == null) found = new RegExp("(\\d+)\\.(\\d+)\\.(\\d+)\\.(\\d+)").exec(address);
            portValue = int(port);
        }
        if (found == null) throw new ArgumentError("Invalid address");
        return GroupSpecifier.hexByte(uint(found[1])) + GroupSpecifier.hexByte(uint(found[2])) + GroupSpecifier.hexByte(uint(found[3])) + GroupSpecifier.hexByte(uint(found[4])) +
            GroupSpecifier.hexByte(uint(portValue >> 8)) + GroupSpecifier.hexByte(uint(portValue & 255));
    }

    private static function inet_ptohex6(address: String, port: * = null): String {
        const pattern: RegExp = new RegExp("(::)|([:\\[\\]])|(\\d+\\.\\d+\\.\\d+\\.\\d+)|([0-9a-fA-F]+)", "g");
        const tokens: Array = address.match(pattern);
        if (tokens == null || tokens.length == 0) throw new ArgumentError();
        var head: String = "";
        var tail: String = "";
        var portText: String = port == null ? null : String(port);
        var afterBracket: Boolean = false;
        var doubleColon: Boolean = false;
        var colon: Boolean = false;
        const quad: RegExp = new RegExp("^(\\d+)\\.(\\d+)\\.(\\d+)\\.(\\d+)$");
        for (var i: int = 0; i < tokens.length; i++) {
            var token: String = tokens[i];
            if (token == "]") {
                afterBracket = true;
            } else if (token == "::") {
                if (doubleColon) throw new RangeError();
                doubleColon = true;
                colon = true;
            } else if (token == ":") {
                colon = true;
            } else if (token == "[") {
            } else if (afterBracket) {
                if (port != null) throw new ArgumentError();
                portText = token;
            } else {
                var parts: Array = quad.exec(token);
                if (parts != null) {
                    if (!colon || !(doubleColon || head.length == 24)) throw new ArgumentError();
                    tail += GroupSpecifier.hexByte(uint(parts[1])) + GroupSpecifier.hexByte(uint(parts[2])) + GroupSpecifier.hexByte(uint(parts[3])) +
                        GroupSpecifier.hexByte(uint(parts[4]));
                    afterBracket = true;
                } else {
                    var group: uint = uint(parseInt(token, 16));
                    if (group > 65535) throw new RangeError();
                    var bytes: String = GroupSpecifier.hexByte(group >> 8) + GroupSpecifier.hexByte(group & 255);
                    if (doubleColon) tail += bytes; else head += bytes;
                }
            }
        }
        if (!colon) throw new ArgumentError();
        if (head.length + tail.length > 32) throw new RangeError();
        while (head.length + tail.length < 32) head += "0";
        if (portText == null) throw new ArgumentError();
        const portValue: Number = parseInt(portText, 10);
        if (!(portValue >= 0 && portValue <= 65535)) throw new RangeError();
        return head + tail + GroupSpecifier.hexByte(uint(portValue) >> 8) + GroupSpecifier.hexByte(uint(portValue) & 255);
    }

    private static native function calcSHA256Digest(bytes: ByteArray): String;
    private static native function GetCryptoRandomString(length: uint): String;
    private native function get dwzVersion(): int;
}

}
