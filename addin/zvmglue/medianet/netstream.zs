// Connections to media servers, their streams and the video object that shows a stream (the
// natives in ScriptConnection, NetStreamGlue and VideoGlue).
package zorvel.net {

import zorvel.events.Event;
import zorvel.events.EventDispatcher;
import zorvel.events.NetStatusEvent;
import zorvel.events.NetDataEvent;
import zorvel.events.VideoEvent;
import zorvel.net.Responder;
import zorvel.utils.ByteArray;
import zorvel.media.Camera;
import zorvel.media.Microphone;
import zorvel.media.SoundTransform;
import zorvel.errors.IllegalOperationError;

// The connection class: its class object keeps the object encoding new connections start with.
[native(cls="NetConnectionClass", instance="NetConnectionObject")]
public class NetConnection extends EventDispatcher {
    public static const kConnect: int = 0;
    public static const kClose: int = 1;
    public static const kCall: int = 2;
    public static const kAddHeader: int = 3;
    public static const kGetConnectedProxyType: int = 4;
    public static const kGetUsingTLS: int = 5;
    public static const kGetProtocol: int = 6;
    public static const kGetNearID: int = 7;
    public static const kGetFarID: int = 8;
    public static const kGetNearNonce: int = 9;
    public static const kGetFarNonce: int = 10;

    public function NetConnection() {
        super();
        this._responders = new Object();
    }

    // Stored as given: only a connection's own setter checks the value.
    public static function get defaultObjectEncoding(): uint { return NetConnection._getDefaultObjectEncoding(); }
    public static function set defaultObjectEncoding(value: uint): void { NetConnection._setDefaultObjectEncoding(value); }
    private static native function _getDefaultObjectEncoding(): uint;
    private static native function _setDefaultObjectEncoding(value: uint): void;

    // A new connection starts with the class's default (the instance routine copies it).
    public native function get objectEncoding(): uint;
    public function set objectEncoding(value: uint): void {
        if (value != 0 && value != 3) Error.throwError(ArgumentError, 2008, "objectEncoding");
        this._setObjectEncoding(value);
    }
    private native function _setObjectEncoding(value: uint): void;

    // An "rtmp://host[:port]/application" or "rtmfp://host[:port]/application" address, "rtmfp:"
    // for peers without a server, or null for local playback; the outcome arrives as a netStatus
    // event.
    public function connect(command: String, ...args): void { this._connect(command, this.onNativeStatus); }
    public function close(): void { this._close(); }
    public native function get connected(): Boolean;
    public native function get uri(): String;
    // The own and the server's peer IDs of an RTMFP connection; empty otherwise.
    public native function get nearID(): String;
    public native function get farID(): String;

    private native function _connect(command: String, status: Function): void;
    private native function _close(): void;

    // A server method: the responder hears the answer (result or status); without one the
    // server is asked for no answer.
    public function call(command: String, responder: Responder, ...args): void {
        var token: Number = this._call(command, responder != null, args, this.onNativeAnswer);
        if (token != 0) this._responders[token] = responder;
    }
    // The responders of calls waiting for their answers, by the native's token.
    private var _responders: Object;
    private native function _call(command: String, wantAnswer: Boolean, args: Array, answer: Function): Number;
    private native function _answer(responder: Responder, result: Boolean, value: *): void;
    private function onNativeAnswer(token: Number, result: Boolean, value: *): void {
        var responder: Responder = this._responders[token];
        delete this._responders[token];
        if (responder != null) this._answer(responder, result, value);
    }
    private function onNativeStatus(info: Object): void {
        this.dispatchEvent(new NetStatusEvent(NetStatusEvent.NET_STATUS, false, false, info));
    }
}

// What a stream reports of its delivery and buffers.
public final class NetStreamInfo {
    private var m_values: Array;
    private var m_metaData: Object;
    private var m_xmpData: Object;
    private var m_uri: String;
    private var m_resourceName: String;
    private var m_isLive: Boolean;

    public function NetStreamInfo(values: Array, metaData: Object, xmpData: Object, uri: String,
                                  resourceName: String, isLive: Boolean) {
        this.m_values = values;
        this.m_metaData = metaData;
        this.m_xmpData = xmpData;
        this.m_uri = uri;
        this.m_resourceName = resourceName;
        this.m_isLive = isLive;
    }
    public function get currentBytesPerSecond(): Number { return this.m_values[0]; }
    public function get byteCount(): Number { return this.m_values[1]; }
    public function get maxBytesPerSecond(): Number { return this.m_values[2]; }
    public function get audioBytesPerSecond(): Number { return this.m_values[3]; }
    public function get audioByteCount(): Number { return this.m_values[4]; }
    public function get videoBytesPerSecond(): Number { return this.m_values[5]; }
    public function get videoByteCount(): Number { return this.m_values[6]; }
    public function get dataBytesPerSecond(): Number { return this.m_values[7]; }
    public function get dataByteCount(): Number { return this.m_values[8]; }
    public function get playbackBytesPerSecond(): Number { return this.m_values[9]; }
    public function get droppedFrames(): Number { return this.m_values[10]; }
    public function get audioBufferByteLength(): Number { return this.m_values[11]; }
    public function get videoBufferByteLength(): Number { return this.m_values[12]; }
    public function get dataBufferByteLength(): Number { return this.m_values[13]; }
    public function get audioBufferLength(): Number { return this.m_values[14]; }
    public function get videoBufferLength(): Number { return this.m_values[15]; }
    public function get dataBufferLength(): Number { return this.m_values[16]; }
    public function get SRTT(): Number { return this.m_values[17]; }
    public function get audioLossRate(): Number { return this.m_values[18]; }
    public function get videoLossRate(): Number { return this.m_values[19]; }
    public function get metaData(): Object { return this.m_metaData; }
    public function get xmpData(): Object { return this.m_xmpData; }
    public function get uri(): String { return this.m_uri; }
    public function get resourceName(): String { return this.m_resourceName; }
    public function get isLive(): Boolean { return this.m_isLive; }
    public function toString(): String {
        return "currentBytesPerSecond=" + this.currentBytesPerSecond + "\nbyteCount=" + this.byteCount +
               "\nmaxBytesPerSecond=" + this.maxBytesPerSecond + "\naudioBytesPerSecond=" +
               this.audioBytesPerSecond + "\naudioByteCount=" + this.audioByteCount + "\nvideoBytesPerSecond=" +
               this.videoBytesPerSecond + "\nvideoByteCount=" + this.videoByteCount + "\ndataBytesPerSecond=" +
               this.dataBytesPerSecond + "\ndataByteCount=" + this.dataByteCount + "\nplaybackBytesPerSecond=" +
               this.playbackBytesPerSecond + "\ndroppedFrames=" + this.droppedFrames +
               "\naudioBufferByteLength=" + this.audioBufferByteLength + "\nvideoBufferByteLength=" +
               this.videoBufferByteLength + "\ndataBufferByteLength=" + this.dataBufferByteLength +
               "\naudioBufferLength=" + this.audioBufferLength + "\nvideoBufferLength=" + this.videoBufferLength +
               "\ndataBufferLength=" + this.dataBufferLength + "\nsrtt=" + this.SRTT + "\naudioLossRate=" +
               this.audioLossRate + "\nvideoLossRate=" + this.videoLossRate;
    }
}

// How play2 changes what a stream plays.
public dynamic class NetStreamPlayOptions {
    public var streamName: String;
    public var oldStreamName: String;
    public var start: Number = -2;
    public var len: Number = -1;
    public var offset: Number = -1;
    public var transition: String;
    public function NetStreamPlayOptions() {}
}

public final class NetStreamAppendBytesAction {
    public static const END_SEQUENCE: String = "endSequence";
    public static const RESET_BEGIN: String = "resetBegin";
    public static const RESET_SEEK: String = "resetSeek";
}

public final class NetStreamPlayTransitions {
    public static const APPEND: String = "append";
    public static const APPEND_AND_WAIT: String = "appendAndWait";
    public static const RESET: String = "reset";
    public static const RESUME: String = "resume";
    public static const STOP: String = "stop";
    public static const SWAP: String = "swap";
    public static const SWITCH: String = "switch";
}

// A stream on a connection: what it plays or publishes. Every operation is one numbered call of
// the stream's dispatcher (the getters and setters) or a command through kCall.
[native(cls="NetStreamClass", instance="NetStreamObject")]
public class NetStream extends EventDispatcher {
    public static const CONNECT_TO_ZMS: String = "connectToZMS";
    public static const DIRECT_CONNECTIONS: String = "directConnections";

    public static const kClose: int = 0;
    public static const kAttachAudio: int = 1;
    public static const kAttachVideo: int = 2;
    public static const kSend: int = 3;
    public static const kSetBufferTime: int = 4;
    public static const kGetCheckPolicyFile: int = 5;
    public static const kSetCheckPolicyFile: int = 6;
    public static const kCall: int = 202;
    public static const kGetTime: int = 300;
    public static const kGetCurrentFps: int = 301;
    public static const kGetBufferTime: int = 302;
    public static const kGetBufferLength: int = 303;
    public static const kGetLiveDelay: int = 304;
    public static const kGetBytesLoaded: int = 305;
    public static const kGetBytesTotal: int = 306;
    public static const kGetTotalFrames: int = 307;
    public static const kSetTotalFrames: int = 308;
    public static const kGetVideoCodecID: int = 311;
    public static const kSetVideoCodecID: int = 312;
    public static const kGetAudioCodecID: int = 313;
    public static const kSetAudioCodecID: int = 314;
    public static const kGetFarID: int = 340;
    public static const kGetNearNonce: int = 341;
    public static const kGetFarNonce: int = 342;
    public static const kGetInfo: int = 343;
    public static const kGetMulticastInfo: int = 344;
    public static const kAttach: int = 345;
    public static const kGetMaxPauseBufferTime: int = 400;
    public static const kSetMaxPauseBufferTime: int = 401;
    public static const kGetBufferTimeMax: int = 410;
    public static const kSetBufferTimeMax: int = 411;
    public static const kGetBackBufferTime: int = 450;
    public static const kSetBackBufferTime: int = 451;
    public static const kGetBackBufferLength: int = 452;
    public static const kStep: int = 453;
    public static const kGetInBufferSeek: int = 454;
    public static const kSetInBufferSeek: int = 455;

    private var m_client: Object;
    // The responders of calls waiting for their answers, by the native's token.
    private var m_responders: Object;

    public function NetStream(connection: NetConnection, peerID: String = "connectToZMS") {
        super();
        this.m_client = this;
        this.m_responders = new Object();
        this.ctor(connection, peerID, this.onNative);
    }

    // The client receives the stream's data messages by name.
    public function get client(): Object { return this.m_client; }
    public function set client(value: Object): void {
        if (value == null) Error.throwError(TypeError, 2004);
        this.m_client = value;
    }

    public function play(...args): void { this._play(args); }
    public function play2(param: NetStreamPlayOptions): void {
        if (param == null) Error.throwError(TypeError, 2007, "param");
        this._play2({streamName: param.streamName, oldStreamName: param.oldStreamName, start: param.start,
                     len: param.len, offset: param.offset, transition: param.transition});
    }
    public function publish(name: String = null, type: String = null): void {
        if (type == null || type == "") this.invokeCall("publish", [name]);
        else this.invokeCall("publish", [name, type]);
    }
    public function pause(): void { this.invokeCall("pause", [true, this.time * 1000]); }
    public function resume(): void { this.invokeCall("pause", [false, this.time * 1000]); }
    public function togglePause(): void { this.invokeCall("pause", [undefined, this.time * 1000]); }
    public function seek(offset: Number): void { this.invokeCall("seek", [offset * 1000]); }
    public function close(): void { this.invokeNumber(NetStream.kClose, 0); }
    public function dispose(): void { this._dispose(); }
    public function receiveAudio(flag: Boolean): void { this.invokeCall("receiveAudio", [flag]); }
    public function receiveVideo(flag: Boolean): void { this.invokeCall("receiveVideo", [flag]); }
    public function receiveVideoFPS(FPS: Number): void { this.invokeCall("receiveVideo", [FPS]); }
    // A command for the server: the responder hears its answer (result or status); without one
    // the server is asked for no answer.
    public function call(command: String, responder: Responder, ...args): void {
        var token: Number = this._call(command, responder != null, args);
        if (token != 0) this.m_responders[token] = responder;
    }
    public function step(frames: int): void { this.invokeNumber(NetStream.kStep, frames); }
    // Moves the stream to another connection to a server; the server there gives it its stream.
    public function attach(connection: NetConnection): void { this._attach(connection); }
    // The microphone whose sound the stream sends while it publishes; null lets the linked one go.
    public function attachAudio(microphone: Microphone): void { this._attachAudio(microphone); }
    // The camera whose pictures the stream sends while it publishes; null lets the linked one go.
    public function attachCamera(theCamera: Camera, snapshotMilliseconds: int = -1): void {
        this._attachCamera(theCamera, snapshotMilliseconds);
    }
    // A data message to the subscribers of the stream this one publishes.
    public function send(handlerName: String, ...args): void {
        args.unshift(handlerName);
        this._send(args);
    }
    // A new object each time, with the values of the stream's sound transform.
    public function get soundTransform(): SoundTransform {
        var transform: SoundTransform = new SoundTransform();
        this._getTransform(transform);
        return transform;
    }
    public function set soundTransform(sndTransform: SoundTransform): void {
        if (sndTransform == null) Error.throwError(TypeError, 2007, "sndTransform");
        this._setTransform(sndTransform);
    }
    // Bytes of the container for a stream that plays null (appended bytes).
    public native function appendBytes(bytes: ByteArray): void;
    public native function appendBytesAction(netStreamAppendBytesAction: String): void;

    public function get time(): Number { return this.getNumber(NetStream.kGetTime); }
    public function get currentFPS(): Number { return this.getNumber(NetStream.kGetCurrentFps); }
    public function get bufferTime(): Number { return this.getNumber(NetStream.kGetBufferTime); }
    public function set bufferTime(value: Number): void { this.invokeNumber(NetStream.kSetBufferTime, value); }
    public function get bufferLength(): Number { return this.getNumber(NetStream.kGetBufferLength); }
    public function get liveDelay(): Number { return this.getNumber(NetStream.kGetLiveDelay); }
    public function get bytesLoaded(): uint { return this.getNumber(NetStream.kGetBytesLoaded); }
    public function get bytesTotal(): uint { return this.getNumber(NetStream.kGetBytesTotal); }
    public function get decodedFrames(): uint { return this.getNumber(NetStream.kGetTotalFrames); }
    public function get videoCodec(): uint { return this.getNumber(NetStream.kGetVideoCodecID); }
    public function get audioCodec(): uint { return this.getNumber(NetStream.kGetAudioCodecID); }
    public function get maxPauseBufferTime(): Number { return this.getNumber(NetStream.kGetMaxPauseBufferTime); }
    public function set maxPauseBufferTime(value: Number): void {
        this.invokeNumber(NetStream.kSetMaxPauseBufferTime, value);
    }
    public function get bufferTimeMax(): Number { return this.getNumber(NetStream.kGetBufferTimeMax); }
    public function set bufferTimeMax(value: Number): void { this.invokeNumber(NetStream.kSetBufferTimeMax, value); }
    public function get backBufferTime(): Number { return this.getNumber(NetStream.kGetBackBufferTime); }
    public function set backBufferTime(value: Number): void { this.invokeNumber(NetStream.kSetBackBufferTime, value); }
    public function get backBufferLength(): Number { return this.getNumber(NetStream.kGetBackBufferLength); }
    public function get checkPolicyFile(): Boolean { return this.getNumber(NetStream.kGetCheckPolicyFile) != 0; }
    public function set checkPolicyFile(value: Boolean): void {
        this.invokeNumber(NetStream.kSetCheckPolicyFile, value ? 1 : 0);
    }
    // Whether the stream may decode in hardware; set before the stream plays.
    public function get useHardwareDecoder(): Boolean { return this._getUseHardwareDecoder(); }
    // The peer behind a stream made with a peer ID, and the peer-to-peer session's nonces.
    public native function get farID(): String;
    public native function get nearNonce(): String;
    public native function get farNonce(): String;
    // The peer streams that play this direct-connections publisher.
    public function get peerStreams(): Array { return this._peerStreams(); }
    public function set useHardwareDecoder(value: Boolean): void {
        if (!this._setUseHardwareDecoder(value)) Error.throwError(IllegalOperationError, 2037);
    }
    public function get inBufferSeek(): Boolean { return this.getNumber(NetStream.kGetInBufferSeek) != 0; }
    public function set inBufferSeek(value: Boolean): void {
        this.invokeNumber(NetStream.kSetInBufferSeek, value ? 1 : 0);
    }
    public function get info(): NetStreamInfo {
        return new NetStreamInfo(this.infoValues(), this.infoMetaData(), this.infoXmpData(), this.infoUri(),
                                 this.infoResourceName(), this.infoIsLive());
    }

    // A stream on a groupspec: its multicast settings (durations in seconds) and statistics.
    public function get multicastPushNeighborLimit(): Number { return this.multicastSetting(0); }
    public function set multicastPushNeighborLimit(value: Number): void { this.setMulticastSetting(0, value); }
    public function get multicastWindowDuration(): Number { return this.multicastSetting(1); }
    public function set multicastWindowDuration(value: Number): void { this.setMulticastSetting(1, value); }
    public function get multicastRelayMarginDuration(): Number { return this.multicastSetting(2); }
    public function set multicastRelayMarginDuration(value: Number): void { this.setMulticastSetting(2, value); }
    public function get multicastAvailabilityUpdatePeriod(): Number { return this.multicastSetting(3); }
    public function set multicastAvailabilityUpdatePeriod(value: Number): void { this.setMulticastSetting(3, value); }
    public function get multicastFetchPeriod(): Number { return this.multicastSetting(4); }
    public function set multicastFetchPeriod(value: Number): void { this.setMulticastSetting(4, value); }
    public function get multicastAvailabilitySendToAll(): Boolean { return this.multicastSetting(5) != 0; }
    public function set multicastAvailabilitySendToAll(value: Boolean): void { this.setMulticastSetting(5, value ? 1 : 0); }
    public function get multicastInfo(): NetStreamMulticastInfo {
        const v: Array = this.multicastInfoValues();
        return v == null ? null : new NetStreamMulticastInfo(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9],
                                                             v[10], v[11], v[12], v[13], v[14], v[15], v[16], v[17], v[18]);
    }

    // Status events (kind 0, the info object first in args), the client's handlers by name (kind
    // 1), data messages as events (kind 2: the info object, then the time in seconds), the
    // render state of the video showing the stream (kind 3) and the answer to one of the stream's
    // calls (kind 4: its token, whether it is a result, and the value); kind 5: a frame was shown.
    private function onNative(kind: int, name: String, args: Array): * {
        if (kind == 4) {
            var responder: Responder = this.m_responders[args[0]];
            delete this.m_responders[args[0]];
            if (responder != null) this._answer(responder, args[1], args[2]);
            return undefined;
        }
        if (kind == 0) {
            this.dispatchEvent(new NetStatusEvent(NetStatusEvent.NET_STATUS, false, false, args[0]));
            return undefined;
        }
        if (kind == 3) {
            // The render state of the video object showing the stream (args[0]).
            (args[0] as EventDispatcher).dispatchEvent(
                new VideoEvent(VideoEvent.RENDER_STATE, false, false, name, args[1]));
            return undefined;
        }
        if (kind == 2) {
            this.dispatchEvent(new NetDataEvent(NetDataEvent.MEDIA_TYPE_DATA, false, false, args[1], args[0]));
            return undefined;
        }
        if (kind == 5) {
            this.dispatchEvent(new Event("render"));
            return undefined;
        }
        var target: Object = this.m_client;
        var handler: * = undefined;
        try {
            handler = target[name];
        } catch (e: Error) {
            return undefined;
        }
        if (handler is Function) return (handler as Function).apply(target, args);
        return undefined;
    }

    private native function ctor(connection: NetConnection, peerID: String, callback: Function): void;
    private native function _play(args: Array): void;
    private native function _play2(param: Object): void;
    private native function _dispose(): void;
    private native function invokeCall(command: String, args: Array): void;
    private native function _call(command: String, wantAnswer: Boolean, args: Array): Number;
    private native function _answer(responder: Responder, result: Boolean, value: *): void;
    private native function invokeNumber(method: int, value: Number): void;
    private native function _send(values: Array): void;
    private native function _attachCamera(camera: Camera, snapshotMilliseconds: int): void;
    private native function _attachAudio(microphone: Microphone): void;
    private native function _getUseHardwareDecoder(): Boolean;
    private native function _peerStreams(): Array;
    private native function _setUseHardwareDecoder(value: Boolean): Boolean;
    private native function getNumber(method: int): Number;
    private native function infoValues(): Array;
    private native function multicastSetting(index: int): Number;
    private native function setMulticastSetting(index: int, value: Number): void;
    private native function multicastInfoValues(): Array;
    private native function infoMetaData(): Object;
    private native function infoXmpData(): Object;
    private native function infoUri(): String;
    private native function infoResourceName(): String;
    private native function infoIsLive(): Boolean;
    private native function _attach(connection: NetConnection): void;
    private native function _getTransform(transform: SoundTransform): void;
    private native function _setTransform(transform: SoundTransform): void;
}

// A peer-to-peer group of an RTMFP connection: posting, routing toward group addresses and
// neighbours; its statuses arrive as netStatus events (the natives in NetGroupGlue).
[native(cls="NetGroupClass", instance="NetGroupObject")]
public class NetGroup extends EventDispatcher {
    public static const kClose: int = 0;
    public static const kPost: int = 344;
    public static const kSendToNearest: int = 345;
    public static const kSendToNeighbor: int = 346;
    public static const kGetReceiveMode: int = 347;
    public static const kSetReceiveMode: int = 348;
    public static const kGetEstimatedMemberCount: int = 349;
    public static const kGetNeighborCount: int = 350;
    public static const kGetLocalCoverageFrom: int = 353;
    public static const kGetLocalCoverageTo: int = 354;
    public static const kGetReplicationStrategy: int = 355;
    public static const kSetReplicationStrategy: int = 356;
    public static const kUpdateHaveBlocks: int = 357;
    public static const kUpdateWantBlocks: int = 358;
    public static const kWriteRequestedBlock: int = 359;
    public static const kDenyRequestedBlock: int = 360;
    public static const kAddNeighbor: int = 361;
    public static const kAddMemberHint: int = 362;
    // Object indexes are whole numbers a double holds exactly.
    private static const kMaxIndex: Number = 9007199254740992;

    public function NetGroup(connection: NetConnection, groupspec: String) {
        super();
        this.ctor(connection, groupspec, this.onStatus);
    }

    private function onStatus(info: Object): void {
        this.dispatchEvent(new NetStatusEvent(NetStatusEvent.NET_STATUS, false, false, info));
    }
    private static function checkRange(start: Number, end: Number): void {
        if (start < 0 || start > NetGroup.kMaxIndex || end < 0 || end > NetGroup.kMaxIndex) Error.throwError(RangeError, 2006);
    }

    public function close(): void { this.invoke(kClose); }
    public function get replicationStrategy(): String { return this.invoke(kGetReplicationStrategy); }
    public function set replicationStrategy(value: String): void { this.invoke(kSetReplicationStrategy, value); }
    public function addHaveObjects(start: Number, end: Number): void {
        checkRange(start, end);
        this.invoke(kUpdateHaveBlocks, true, start, end);
    }
    public function removeHaveObjects(start: Number, end: Number): void {
        checkRange(start, end);
        this.invoke(kUpdateHaveBlocks, false, start, end);
    }
    public function addWantObjects(start: Number, end: Number): void {
        checkRange(start, end);
        this.invoke(kUpdateWantBlocks, true, start, end);
    }
    public function removeWantObjects(start: Number, end: Number): void {
        checkRange(start, end);
        this.invoke(kUpdateWantBlocks, false, start, end);
    }
    public function writeRequestedObject(requestID: int, object: Object): void {
        this.invoke(kWriteRequestedBlock, requestID, object);
    }
    public function denyRequestedObject(requestID: int): void { this.invoke(kDenyRequestedBlock, requestID); }
    public function get estimatedMemberCount(): Number { return this.invoke(kGetEstimatedMemberCount); }
    public function get neighborCount(): Number { return this.invoke(kGetNeighborCount); }
    public function get receiveMode(): String { return this.invoke(kGetReceiveMode); }
    public function set receiveMode(value: String): void { this.invoke(kSetReceiveMode, value); }
    public function post(message: Object): String { return this.invoke(kPost, message); }
    public function sendToNearest(message: Object, groupAddress: String): String {
        return this.invoke(kSendToNearest, message, groupAddress, null, null);
    }
    public function sendToNeighbor(message: Object, sendMode: String): String {
        return this.invoke(kSendToNeighbor, message, sendMode);
    }
    public function sendToAllNeighbors(message: Object): String {
        return this.invoke(kSendToNeighbor, message, "allNeighbors");
    }
    public function addNeighbor(peerID: String): Boolean { return this.invoke(kAddNeighbor, peerID); }
    public function addMemberHint(peerID: String): Boolean { return this.invoke(kAddMemberHint, peerID); }

    public function get info(): NetGroupInfo {
        const v: Array = this.statistics();
        return new NetGroupInfo(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
    }
    private native function statistics(): Array;
    public native function convertPeerIDToGroupAddress(peerID: String): String;
    public native function get localCoverageFrom(): String;
    public native function get localCoverageTo(): String;
    private native function ctor(connection: NetConnection, groupspec: String, status: Function): void;
    private native function invoke(code: int, ...args): *;
}

// A multicast stream's traffic: rates in bytes per second, counts of bytes and fragments.
public final class NetStreamMulticastInfo {
    private var m_values: Array;
    public function NetStreamMulticastInfo(sendDataBytesPerSecond: Number, sendControlBytesPerSecond: Number, receiveDataBytesPerSecond: Number, receiveControlBytesPerSecond: Number, bytesPushedToPeers: Number, fragmentsPushedToPeers: Number, bytesRequestedByPeers: Number, fragmentsRequestedByPeers: Number, bytesPushedFromPeers: Number, fragmentsPushedFromPeers: Number, bytesRequestedFromPeers: Number, fragmentsRequestedFromPeers: Number, sendControlBytesPerSecondToServer: Number, receiveDataBytesPerSecondFromServer: Number, bytesReceivedFromServer: Number, fragmentsReceivedFromServer: Number, receiveDataBytesPerSecondFromIPMulticast: Number, bytesReceivedFromIPMulticast: Number, fragmentsReceivedFromIPMulticast: Number) {
        this.m_values = [sendDataBytesPerSecond, sendControlBytesPerSecond, receiveDataBytesPerSecond, receiveControlBytesPerSecond, bytesPushedToPeers, fragmentsPushedToPeers, bytesRequestedByPeers, fragmentsRequestedByPeers, bytesPushedFromPeers, fragmentsPushedFromPeers, bytesRequestedFromPeers, fragmentsRequestedFromPeers, sendControlBytesPerSecondToServer, receiveDataBytesPerSecondFromServer, bytesReceivedFromServer, fragmentsReceivedFromServer, receiveDataBytesPerSecondFromIPMulticast, bytesReceivedFromIPMulticast, fragmentsReceivedFromIPMulticast];
    }
    public function get sendDataBytesPerSecond(): Number { return this.m_values[0]; }
    public function get sendControlBytesPerSecond(): Number { return this.m_values[1]; }
    public function get receiveDataBytesPerSecond(): Number { return this.m_values[2]; }
    public function get receiveControlBytesPerSecond(): Number { return this.m_values[3]; }
    public function get bytesPushedToPeers(): Number { return this.m_values[4]; }
    public function get fragmentsPushedToPeers(): Number { return this.m_values[5]; }
    public function get bytesRequestedByPeers(): Number { return this.m_values[6]; }
    public function get fragmentsRequestedByPeers(): Number { return this.m_values[7]; }
    public function get bytesPushedFromPeers(): Number { return this.m_values[8]; }
    public function get fragmentsPushedFromPeers(): Number { return this.m_values[9]; }
    public function get bytesRequestedFromPeers(): Number { return this.m_values[10]; }
    public function get fragmentsRequestedFromPeers(): Number { return this.m_values[11]; }
    public function get sendControlBytesPerSecondToServer(): Number { return this.m_values[12]; }
    public function get receiveDataBytesPerSecondFromServer(): Number { return this.m_values[13]; }
    public function get bytesReceivedFromServer(): Number { return this.m_values[14]; }
    public function get fragmentsReceivedFromServer(): Number { return this.m_values[15]; }
    public function get receiveDataBytesPerSecondFromIPMulticast(): Number { return this.m_values[16]; }
    public function get bytesReceivedFromIPMulticast(): Number { return this.m_values[17]; }
    public function get fragmentsReceivedFromIPMulticast(): Number { return this.m_values[18]; }
    public function toString(): String {
        return "sendDataBytesPerSecond=" + this.m_values[0] + " " +
               "sendControlBytesPerSecond=" + this.m_values[1] + " " +
               "receiveDataBytesPerSecond=" + this.m_values[2] + " " +
               "receiveControlBytesPerSecond=" + this.m_values[3] + " " +
               "bytesPushedToPeers=" + this.m_values[4] + " " +
               "fragmentsPushedToPeers=" + this.m_values[5] + " " +
               "bytesRequestedByPeers=" + this.m_values[6] + " " +
               "fragmentsRequestedByPeers=" + this.m_values[7] + " " +
               "bytesPushedFromPeers=" + this.m_values[8] + " " +
               "fragmentsPushedFromPeers=" + this.m_values[9] + " " +
               "bytesRequestedFromPeers=" + this.m_values[10] + " " +
               "fragmentsRequestedFromPeers=" + this.m_values[11] + " " +
               "sendControlBytesPerSecondToServer=" + this.m_values[12] + " " +
               "receiveDataBytesPerSecondFromServer=" + this.m_values[13] + " " +
               "bytesReceivedFromServer=" + this.m_values[14] + " " +
               "fragmentsReceivedFromServer=" + this.m_values[15] + " " +
               "receiveDataBytesPerSecondFromIPMulticast=" + this.m_values[16] + " " +
               "bytesReceivedFromIPMulticast=" + this.m_values[17] + " " +
               "fragmentsReceivedFromIPMulticast=" + this.m_values[18];
    }
}

// A group's traffic rates in bytes per second.
public final class NetGroupInfo {
    private var m_values: Array;
    public function NetGroupInfo(postingSendDataBytesPerSecond: Number, postingSendControlBytesPerSecond: Number,
                                 postingReceiveDataBytesPerSecond: Number, postingReceiveControlBytesPerSecond: Number,
                                 routingSendBytesPerSecond: Number, routingReceiveBytesPerSecond: Number,
                                 objectReplicationSendBytesPerSecond: Number,
                                 objectReplicationReceiveBytesPerSecond: Number) {
        this.m_values = [postingSendDataBytesPerSecond, postingSendControlBytesPerSecond,
                         postingReceiveDataBytesPerSecond, postingReceiveControlBytesPerSecond,
                         routingSendBytesPerSecond, routingReceiveBytesPerSecond,
                         objectReplicationSendBytesPerSecond, objectReplicationReceiveBytesPerSecond];
    }
    public function get postingSendDataBytesPerSecond(): Number { return this.m_values[0]; }
    public function get postingSendControlBytesPerSecond(): Number { return this.m_values[1]; }
    public function get postingReceiveDataBytesPerSecond(): Number { return this.m_values[2]; }
    public function get postingReceiveControlBytesPerSecond(): Number { return this.m_values[3]; }
    public function get routingSendBytesPerSecond(): Number { return this.m_values[4]; }
    public function get routingReceiveBytesPerSecond(): Number { return this.m_values[5]; }
    public function get objectReplicationSendBytesPerSecond(): Number { return this.m_values[6]; }
    public function get objectReplicationReceiveBytesPerSecond(): Number { return this.m_values[7]; }
    public function toString(): String {
        return "postingSendDataBytesPerSecond=" + this.m_values[0] + " postingSendControlBytesPerSecond=" +
               this.m_values[1] + " postingReceiveDataBytesPerSecond=" + this.m_values[2] +
               " postingReceiveControlBytesPerSecond=" + this.m_values[3] + " routingSendBytesPerSecond=" +
               this.m_values[4] + " routingReceiveBytesPerSecond=" + this.m_values[5] +
               " objectReplicationSendBytesPerSecond=" + this.m_values[6] +
               " objectReplicationReceiveBytesPerSecond=" + this.m_values[7];
    }
}

public final class NetGroupReceiveMode {
    public static const EXACT: String = "exact";
    public static const NEAREST: String = "nearest";
}

public final class NetGroupReplicationStrategy {
    public static const LOWEST_FIRST: String = "lowestFirst";
    public static const RAREST_FIRST: String = "rarestFirst";
}

public final class NetGroupSendMode {
    public static const NEXT_INCREASING: String = "nextIncreasing";
    public static const NEXT_DECREASING: String = "nextDecreasing";
}

public final class NetGroupSendResult {
    public static const ERROR: String = "error";
    public static const NO_ROUTE: String = "no route";
    public static const SENT: String = "sent";
}

}

package zorvel.media {

import zorvel.display.DisplayObject;
import zorvel.media.Camera;
import zorvel.net.NetStream;

// Shows the frames of a stream it is attached to, stretched over its width and height.
[native(cls="VideoClass", instance="VideoGlue")]
public class Video extends DisplayObject {
    public function Video(width: int = 320, height: int = 240) {
        super();
        this.ctor(width, height);
    }
    private native function ctor(width: int, height: int): void;
    public native function attachNetStream(netStream: NetStream): void;
    public native function attachCamera(camera: Camera): void;
    public native function clear(): void;
    public native function get smoothing(): Boolean;
    public native function set smoothing(value: Boolean): void;
    public native function get deblocking(): int;
    public native function set deblocking(value: int): void;
    public native function get videoWidth(): int;
    public native function get videoHeight(): int;
}

}
