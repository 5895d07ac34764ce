// Media sources and the streams that play them through the media engine onto a StageVideo plane,
// the records their operations answer and the events the engine's reports become.
package zorvel.media {

import zorvel.events.EventDispatcher;
import zorvel.utils.Dictionary;

// What an AVStream plays; its kinds load the media.
[native(cls="AVSourceClass", instance="AVSourceObject")]
public class AVSource extends EventDispatcher {
    public function AVSource() {
        super();
    }
    public native function dispose(): void;
}

// An adaptive-streaming presentation (HLS, DASH or ISOBMFF manifests) loaded into the media
// engine; an AVStream made on it plays it.
[native(cls="AVSegmentedSourceClass", instance="AVSegmentedSourceObject")]
public class AVSegmentedSource extends AVSource {
    public static const HLS: String = "HLS";
    public static const DASH: String = "DASH";
    public static const AUDIO: String = "audio";
    public static const AUDIO_PID: String = "audiopid";
    public static const AUDIO_DESCRIPTION: String = "audiodescription";
    public static const AUDIO_LANGUAGE: String = "audiolanguage";
    public static const VIDEO: String = "video";
    public static const VIDEO_DESCRIPTION: String = "videodescription";
    public static const DATA: String = "data";
    public static const DATA_DESCRIPTION: String = "datadescription";

    public function AVSegmentedSource() {
        super();
    }
    public native function load(url: String, type: String = "HLS", userData: int = 0): AVResult;
    public native function loadWithBackgroundManifest(url: String, type: String, userData: int,
                                                      backgroundUrl: String): AVResult;
    public native function loadManifest(url: String, userData: int = 0, type: String = "HLS"): AVResult;
    public native function releaseManifest(handle: int): AVResult;
    public native function setHoldAt(time: Number): AVResult;
    public native function insertByVirtualTime(virtualTime: Number, handle: int, userData: int = 0,
                                               duration: Number = 0): AVInsertionResult;
    public native function insertByLocalTime(periodIndex: int, localTime: Number, handle: int, userData: int = 0,
                                             duration: Number = 0): AVInsertionResult;
    public native function removeByVirtualTime(start: Number, end: Number): AVResult;
    public native function removeByVirtualTimeWithReplacement(start: Number, end: Number, replace: Boolean): AVResult;
    public native function removeByLocalTime(periodIndex: int, start: Number, end: Number, replace: Boolean): AVResult;
    public native function getPeriodInfo(periodIndex: int): AVPeriodInfo;
    public native function getBackgroundPeriodInfo(periodIndex: int): AVPeriodInfo;
    public native function getPeriodInfoWithTagsAcrossIndexes(periodIndex: int, fromPeriodIndex: int): AVPeriodInfo;
    public native function getCuePoint(periodIndex: int, index: int): AVCuePoint;
    public native function getSubscribedTag(periodIndex: int, index: int): AVTagData;
    public native function getSubscribedTagForBackgroundManifest(periodIndex: int, index: int): AVTagData;
    public native function getTimelineSubscribedTag(index: int): AVTagData;
    public native function getTimelineSubscribedTagForBackgroundManifest(index: int): AVTagData;
    public native function getTrackCount(periodIndex: int, type: String): int;
    public native function getTrackInfo(periodIndex: int, type: String, index: int): AVTrackInfo;
    public native function selectTrack(periodIndex: int, type: String, index: int): AVResult;
    public native function selectTrackString(periodIndex: int, type: String, value: String): AVResult;
    public native function getABRProfileCount(periodIndex: int): int;
    public native function getABRProfileInfoAtIndex(periodIndex: int, index: int): AVABRProfileInfo;
    public native function setABRParameters(parameters: AVABRParameters): AVResult;
    public native function setBandwidth(bitsPerSecond: int): AVResult;
    public native function getPerceivedBandwidth(): uint;
    public native function getTimeline(): AVTimeline;
    public native function getBackgroundTimeline(): AVTimeline;
    public native function setCuePointTags(tags: Array): AVResult;
    public native function setSubscribedTags(tags: Array): AVResult;
    public native function setSubscribedTagsForBackgroundManifest(tags: Array): AVResult;
    public native function setPauseAtPeriodEnd(periodIndex: int, userData: int = 0): AVResult;
    public native function clearPauseAtPeriodEnd(periodIndex: int): AVResult;
    public native function set useRedirectedUrl(value: Boolean): void;
    public native function get networkingParams(): AVNetworkingParams;
    public native function set networkingParams(value: AVNetworkingParams): void;
    public native function set cookieHeader(value: String): void;
    public native function set masterUpdateInterval(value: int): void;
    public native function addCustomHeader(name: String, values: Vector.<String>): void;
}

// The outcome of an operation of a source or a stream: one of the engine's result codes.
public class AVResult {
    public static const SUCCESS: int = 0;
    public static const ASYNC_OPERATION_IN_PROGRESS: int = 1;
    public static const EOF: int = 2;
    public static const DECODER_FAILED: int = 3;
    public static const DEVICE_OPEN_ERROR: int = 4;
    public static const FILE_NOT_FOUND: int = 5;
    public static const GENERIC_ERROR: int = 6;
    public static const IRRECOVERABLE_ERROR: int = 7;
    public static const LOST_CONNECTION_RECOVERABLE: int = 8;
    public static const NO_FIXED_SIZE: int = 9;
    public static const NOT_IMPLEMENTED: int = 10;
    public static const OUT_OF_MEMORY: int = 11;
    public static const PARSE_ERROR: int = 12;
    public static const SIZE_UNKNOWN: int = 13;
    public static const UNDERFLOW: int = 14;
    public static const UNSUPPORTED_CONFIGURATION: int = 15;
    public static const UNSUPPORTED_OPERATION: int = 16;
    public static const WAITING_FOR_INIT: int = 17;
    public static const INVALID_PARAMETER: int = 18;
    public static const INVALID_OPERATION: int = 19;
    public static const ONLY_ALLOWED_IN_PAUSED_STATE: int = 20;
    public static const INVALID_WITH_AUDIO_ONLY_FILE: int = 21;
    public static const PREVIOUS_STEP_SEEK_IN_PROGRESS: int = 22;
    public static const RESOURCE_NOT_SPECIFIED: int = 23;
    public static const RANGE_ERROR: int = 24;
    public static const INVALID_SEEK_TIME: int = 25;
    public static const FILE_STRUCTURE_INVALID: int = 26;
    public static const COMPONENT_CREATION_FAILURE: int = 27;
    public static const CONTAINER_NOT_SUPPORTED: int = 29;
    public static const SEEK_FAILED: int = 30;
    public static const CODEC_NOT_SUPPORTED: int = 31;
    public static const NETWORK_UNAVAILABLE: int = 32;
    public static const NETWORK_ERROR: int = 33;
    public static const OVERFLOW: int = 34;
    public static const VIDEO_PROFILE_NOT_SUPPORTED: int = 35;
    public static const PERIOD_NOT_LOADED: int = 36;
    public static const INVALID_REPLACE_DURATION: int = 37;
    public static const CALLED_FROM_WRONG_THREAD: int = 38;
    public static const FRAGMENT_READ_ERROR: int = 39;
    public static const OPERATION_ABORTED: int = 40;
    public static const UNSUPPORTED_HLS_VERSION: int = 41;
    public static const CANNOT_FAIL_OVER: int = 42;
    public static const HTTP_TIME_OUT: int = 43;
    public static const NETWORK_DOWN: int = 44;
    public static const NO_USEABLE_BITRATE_PROFILE: int = 45;
    public static const BAD_MANIFEST_SIGNATURE: int = 46;
    public static const CANNOT_LOAD_PLAY_LIST: int = 47;
    public static const REPLACEMENT_FAILED: int = 48;
    public static const SWITCH_TO_ASYMMETRIC_PROFILE: int = 49;
    public static const LIVE_WINDOW_MOVED_BACKWARD: int = 50;
    public static const CURRENT_PERIOD_EXPIRED: int = 51;
    public static const CONTENT_LENGTH_MISMATCH: int = 52;
    public static const PERIOD_HOLD: int = 53;
    public static const LIVE_HOLD: int = 54;
    public static const BAD_MEDIA_INTERLEAVING: int = 55;
    public static const BAD_MEDIASAMPLE_FOUND: int = 58;
    public static const RANGE_SPANS_READHEAD: int = 59;
    public static const POSTROLL_WITH_LIVE_NOT_ALLOWED: int = 60;
    public static const INTERNAL_ERROR: int = 61;
    public static const SPS_PPS_FOUND_OUTSIDE_AVCC: int = 62;
    public static const PARTIAL_REPLACEMENT: int = 63;
    public static const RENDITION_M3U8_ERROR: int = 64;
    public static const NULL_OPERATION: int = 65;
    public static const SEGMENT_SKIPPED_ON_FAILURE: int = 66;
    public static const INCOMPATIBLE_RENDER_MODE: int = 67;
    public static const PROTOCOL_NOT_SUPPORTED: int = 68;
    public static const INCOMPATIBLE_VERSION: int = 69;
    public static const MANIFEST_FILE_UNEXPECTEDLY_CHANGED: int = 70;
    public static const CANNOT_SPLIT_TIMELINE: int = 71;
    public static const CANNOT_ERASE_TIMELINE: int = 72;
    public static const DID_NOT_GET_NEXT_FRAGMENT: int = 73;
    public static const NO_TIMELINE: int = 74;
    public static const LISTENER_NOT_FOUND: int = 75;
    public static const AUDIO_START_ERROR: int = 76;
    public static const NO_AUDIO_SINK: int = 77;
    public static const FILE_OPEN_ERROR: int = 78;
    public static const FILE_WRITE_ERROR: int = 79;
    public static const FILE_READ_ERROR: int = 80;
    public static const ID3_PARSE_ERROR: int = 81;
    public static const SECURITY_ERROR: int = 82;
    public static const TIMELINE_TOO_SHORT: int = 83;
    public static const AUDIO_ONLY_STREAM_START: int = 84;
    public static const AUDIO_ONLY_STREAM_END: int = 85;
    public static const CANNOT_HANDLE_MAIN_MANIFEST_UPDATE: int = 86;
    public static const MAIN_MANIFEST_UPDATE_TO_BE_HANDLED: int = 90;
    public static const UNREPORTED_TIME_DISCONTINUITY_FOUND: int = 91;
    public static const END_OF_PERIOD: uint = 4294967295;

    private var m_result: int;
    public function AVResult(result: int) {
        this.m_result = result;
    }
    public function get result(): int { return this.m_result; }
}

// The outcome of an insertion: the code, the new period's index and whether it went in before
// where the source had read to.
public class AVInsertionResult extends AVResult {
    private var m_periodIndex: int;
    private var m_insertedBeforeReadHead: Boolean;
    public function AVInsertionResult(result: int, periodIndex: int, insertedBeforeReadHead: Boolean) {
        super(result);
        this.m_periodIndex = periodIndex;
        this.m_insertedBeforeReadHead = insertedBeforeReadHead;
    }
    public function get periodIndex(): int { return this.m_periodIndex; }
    public function get insertedBeforeReadHead(): Boolean { return this.m_insertedBeforeReadHead; }
}

// A cue point of a period: its attributes by name, and its local time.
public class AVCuePoint {
    private var m_dictionary: Dictionary;
    private var m_localTime: Number;
    public function AVCuePoint(dictionary: Dictionary, localTime: Number) {
        this.m_dictionary = dictionary;
        this.m_localTime = localTime;
    }
    public function get dictionary(): Dictionary { return this.m_dictionary; }
    public function get localTime(): Number { return this.m_localTime; }
}

// A subscribed tag's line as the manifest has it, and its local time.
public class AVTagData {
    private var m_data: String;
    private var m_localTime: Number;
    public function AVTagData(data: String, localTime: Number) {
        this.m_data = data;
        this.m_localTime = localTime;
    }
    public function get data(): String { return this.m_data; }
    public function get localTime(): Number { return this.m_localTime; }
}

// A bit-rate profile of a period.
public class AVABRProfileInfo {
    private var m_bitsPerSecond: int;
    private var m_width: int;
    private var m_height: int;
    public function AVABRProfileInfo(bitsPerSecond: int, width: int, height: int) {
        this.m_bitsPerSecond = bitsPerSecond;
        this.m_width = width;
        this.m_height = height;
    }
    public function get bitsPerSecond(): int { return this.m_bitsPerSecond; }
    public function get width(): int { return this.m_width; }
    public function get height(): int { return this.m_height; }
}

// How the source adapts its bit rate: the policy and the rates it starts at and keeps between.
public class AVABRParameters {
    public static const AGGRESSIVE: String = "aggressive";
    public static const MODERATE: String = "moderate";
    public static const CONSERVATIVE: String = "conservative";
    private var m_policy: String;
    private var m_startBitsPerSecond: int;
    private var m_minBitsPerSecond: int;
    private var m_maxBitsPerSecond: int;
    public function AVABRParameters(policy: String, startBitsPerSecond: int, minBitsPerSecond: int,
                                    maxBitsPerSecond: int) {
        this.m_policy = policy;
        this.m_startBitsPerSecond = startBitsPerSecond;
        this.m_minBitsPerSecond = minBitsPerSecond;
        this.m_maxBitsPerSecond = maxBitsPerSecond;
    }
    public function get policy(): String { return this.m_policy; }
    public function set policy(value: String): void { this.m_policy = value; }
    public function get startBitsPerSecond(): int { return this.m_startBitsPerSecond; }
    public function set startBitsPerSecond(value: int): void { this.m_startBitsPerSecond = value; }
    public function get minBitsPerSecond(): int { return this.m_minBitsPerSecond; }
    public function set minBitsPerSecond(value: int): void { this.m_minBitsPerSecond = value; }
    public function get maxBitsPerSecond(): int { return this.m_maxBitsPerSecond; }
    public function set maxBitsPerSecond(value: int): void { this.m_maxBitsPerSecond = value; }
}

// A source's virtual timeline (times in seconds).
public class AVTimeline {
    private var m_values: Array;
    public function AVTimeline(type: String, virtualStartTime: Number, virtualDuration: Number, firstPeriodIndex: int,
                               lastPeriodIndex: int, firstSubscribedTagIndex: int, lastSubscribedTagIndex: int,
                               complete: Boolean) {
        this.m_values = [type, virtualStartTime, virtualDuration, firstPeriodIndex, lastPeriodIndex,
                         firstSubscribedTagIndex, lastSubscribedTagIndex, complete];
    }
    public function get type(): String { return this.m_values[0]; }
    public function get virtualStartTime(): Number { return this.m_values[1]; }
    public function get virtualDuration(): Number { return this.m_values[2]; }
    public function get firstPeriodIndex(): int { return this.m_values[3]; }
    public function get lastPeriodIndex(): int { return this.m_values[4]; }
    public function get firstSubscribedTagIndex(): int { return this.m_values[5]; }
    public function get lastSubscribedTagIndex(): int { return this.m_values[6]; }
    public function get complete(): Boolean { return this.m_values[7]; }
}

// A period of a source's timeline (times in seconds).
public class AVPeriodInfo {
    private var m_values: Array;
    public function AVPeriodInfo(localStartTime: Number, virtualStartTime: Number, duration: Number,
                                 firstCuePointIndex: int, lastCuePointIndex: int, firstSubscribedTagIndex: int,
                                 lastSubscribedTagIndex: int, userData: int, supportsTrickPlay: Boolean,
                                 targetDuration: Number) {
        this.m_values = [localStartTime, virtualStartTime, duration, firstCuePointIndex, lastCuePointIndex,
                         firstSubscribedTagIndex, lastSubscribedTagIndex, userData, supportsTrickPlay, targetDuration];
    }
    public function get localStartTime(): Number { return this.m_values[0]; }
    public function get virtualStartTime(): Number { return this.m_values[1]; }
    public function get duration(): Number { return this.m_values[2]; }
    public function get firstCuePointIndex(): int { return this.m_values[3]; }
    public function get lastCuePointIndex(): int { return this.m_values[4]; }
    public function get firstSubscribedTagIndex(): int { return this.m_values[5]; }
    public function get lastSubscribedTagIndex(): int { return this.m_values[6]; }
    public function get userData(): int { return this.m_values[7]; }
    public function get supportsTrickPlay(): Boolean { return this.m_values[8]; }
    public function get targetDuration(): Number { return this.m_values[9]; }
}

// A selectable track of a period.
public class AVTrackInfo {
    public static const DTI_608_CAPTIONS: String = "DTI608Captions";
    public static const DTI_708_CAPTIONS: String = "DTI708Captions";
    public static const DTI_WEBVTT_CAPTIONS: String = "DTIWebVTTCaptions";
    private var m_values: Array;
    public function AVTrackInfo(description: String, language: String, defaultTrack: Boolean, autoSelect: Boolean,
                                forced: Boolean, activity: Boolean, dataTrackInfoServiceType: String, pid: int) {
        this.m_values = [description, language, defaultTrack, autoSelect, forced, activity, dataTrackInfoServiceType,
                         pid];
    }
    public function get description(): String { return this.m_values[0]; }
    public function get language(): String { return this.m_values[1]; }
    public function get defaultTrack(): Boolean { return this.m_values[2]; }
    public function get autoSelect(): Boolean { return this.m_values[3]; }
    public function get forced(): Boolean { return this.m_values[4]; }
    public function get activity(): Boolean { return this.m_values[5]; }
    public function get dataTrackInfoServiceType(): String { return this.m_values[6]; }
    public function get pid(): int { return this.m_values[7]; }
}

// How a source's requests go: the engine's own networking, Set-Cookie headers read, the cookie
// header sent with every request.
public class AVNetworkingParams {
    public var forceNativeNetworking: Boolean;
    public var readSetCookieHeader: Boolean;
    public var useCookieHeaderForAllRequests: Boolean;
    public function AVNetworkingParams(forceNativeNetworking: Boolean = false, readSetCookieHeader: Boolean = true,
                                       useCookieHeaderForAllRequests: Boolean = false) {
        this.forceNativeNetworking = forceNativeNetworking;
        this.readSetCookieHeader = readSetCookieHeader;
        this.useCookieHeaderForAllRequests = useCookieHeaderForAllRequests;
    }
}

public class AVPlayState {
    public static const UNINITIALIZED: uint = 0;
    public static const READY: uint = 1;
    public static const BUFFERING: uint = 2;
    public static const PLAYING: uint = 3;
    public static const PAUSED: uint = 4;
    public static const EOF: uint = 5;
    public static const SUSPENDED: uint = 6;
    public static const TRICK_PLAY: uint = 7;
    public static const UNRECOVERABLE_ERROR: uint = 8;
    private var m_state: uint;
    public function AVPlayState(state: uint) {
        this.m_state = state;
    }
    public function get state(): uint { return this.m_state; }
}

// Plays a source; a StageVideo shows it (StageVideo.attachAVStream).
[native(cls="AVStreamClass", instance="AVStreamObject")]
public class AVStream extends EventDispatcher {
    public static const UNDEFINED: String = "undefined";
    public static const HARDWARE: String = "hardware";
    public static const SOFTWARE: String = "software";

    // The stream keeps its source: the native side holds it only weakly, and a source that only
    // its stream names would otherwise be collected under it.
    private var m_source: AVSource;

    public function AVStream(source: AVSource) {
        super();
        this.ctor(source);
        this.m_source = source;
    }

    private native function ctor(source: AVSource): void;
    public native function dispose(): void;
    public native function play(): AVResult;
    public native function pause(): AVResult;
    public native function resume(): Boolean;
    public native function seek(time: Number, inBuffer: Boolean = true): AVResult;
    public native function seekToKeyFrame(time: Number, inBuffer: Boolean = true): AVResult;
    public native function seekToLocalTime(periodIndex: int, time: Number): AVResult;
    public native function seekToLivePoint(): AVResult;
    public native function step(frames: int): AVResult;
    public native function fastForward(rate: Number): AVResult;
    public native function rewind(rate: Number): AVResult;
    public native function get playState(): AVPlayState;
    public native function get time(): Number;
    public native function get frameTime(): Number;
    public native function get currentFPS(): Number;
    public native function get droppedFrames(): int;
    public native function get bufferLength(): Number;
    public native function get backBufferLength(): Number;
    public native function get clientLivePoint(): Number;
    public native function set bufferTime(value: Number): void;
    public native function set backBufferTime(value: Number): void;
    // The second argument is not used.
    public native function setPlaySpeed(speed: Number, second: Number): void;
    public native function set initialBufferTime(value: Number): void;
    public native function get volume(): Number;
    public native function set volume(value: Number): void;
    public native function get useHardwareDecoder(): Boolean;
    public native function set useHardwareDecoder(value: Boolean): void;
    public native function get decoderType(): String;
    public native function get renderType(): String;
    public native function get captionsEnabled(): Boolean;
    public native function set captionsEnabled(value: Boolean): void;
    public native function set captionStyle(value: AVCaptionStyle): void;
}

// How captions look, in the caption decoder's names for fonts, colours, edges and sizes. Every
// property is empty (the decoder's choice) but the bottom inset.
public class AVCaptionStyle {
    public static const DEFAULT: String = "default";
    public static const MONOSPACE_WITH_SERIFS: String = "monospaced_with_serifs";
    public static const PROPORTIONAL_WITH_SERIFS: String = "proportional_with_serifs";
    public static const MONOSPACED_WITHOUT_SERIFS: String = "monospaced_without_serifs";
    public static const PROPORTIONAL_WITHOUT_SERIFS: String = "proportional_without_serifs";
    public static const CASUAL: String = "casual";
    public static const CURSIVE: String = "cursive";
    public static const SMALL_CAPITALS: String = "small_capitals";
    public static const BLACK: String = "black";
    public static const GRAY: String = "gray";
    public static const WHITE: String = "white";
    public static const BRIGHT_WHITE: String = "bright_white";
    public static const DARK_RED: String = "dark_red";
    public static const RED: String = "red";
    public static const BRIGHT_RED: String = "bright_red";
    public static const DARK_GREEN: String = "dark_green";
    public static const GREEN: String = "green";
    public static const BRIGHT_GREEN: String = "bright_green";
    public static const DARK_BLUE: String = "dark_blue";
    public static const BLUE: String = "blue";
    public static const BRIGHT_BLUE: String = "bright_blue";
    public static const DARK_YELLOW: String = "dark_yellow";
    public static const YELLOW: String = "yellow";
    public static const BRIGHT_YELLOW: String = "bright_yellow";
    public static const DARK_MAGENTA: String = "dark_magenta";
    public static const MAGENTA: String = "magenta";
    public static const BRIGHT_MAGENTA: String = "bright_magenta";
    public static const DARK_CYAN: String = "dark_cyan";
    public static const CYAN: String = "cyan";
    public static const BRIGHT_CYAN: String = "bright_cyan";
    public static const NONE: String = "none";
    public static const RAISED: String = "raised";
    public static const DEPRESSED: String = "depressed";
    public static const UNIFORM: String = "uniform";
    public static const LEFT_DROP_SHADOW: String = "drop_shadow_left";
    public static const RIGHT_DROP_SHADOW: String = "drop_shadow_right";
    public static const SMALL: String = "small";
    public static const MEDIUM: String = "medium";
    public static const LARGE: String = "large";

    private var m_font: String = "";
    private var m_fontColor: String = "";
    private var m_fontEdge: String = "";
    private var m_edgeColor: String = "";
    private var m_backgroundColor: String = "";
    private var m_fillColor: String = "";
    private var m_fontOpacity: String = "";
    private var m_backgroundOpacity: String = "";
    private var m_fillOpacity: String = "";
    private var m_size: String = "";
    private var m_bottomInset: String = "0";
    public function AVCaptionStyle() {}
    public function get font(): String { return this.m_font; }
    public function set font(value: String): void { this.m_font = value; }
    public function get fontColor(): String { return this.m_fontColor; }
    public function set fontColor(value: String): void { this.m_fontColor = value; }
    public function get fontEdge(): String { return this.m_fontEdge; }
    public function set fontEdge(value: String): void { this.m_fontEdge = value; }
    public function get edgeColor(): String { return this.m_edgeColor; }
    public function set edgeColor(value: String): void { this.m_edgeColor = value; }
    public function get backgroundColor(): String { return this.m_backgroundColor; }
    public function set backgroundColor(value: String): void { this.m_backgroundColor = value; }
    public function get fillColor(): String { return this.m_fillColor; }
    public function set fillColor(value: String): void { this.m_fillColor = value; }
    public function get fontOpacity(): String { return this.m_fontOpacity; }
    public function set fontOpacity(value: String): void { this.m_fontOpacity = value; }
    public function get backgroundOpacity(): String { return this.m_backgroundOpacity; }
    public function set backgroundOpacity(value: String): void { this.m_backgroundOpacity = value; }
    public function get fillOpacity(): String { return this.m_fillOpacity; }
    public function set fillOpacity(value: String): void { this.m_fillOpacity = value; }
    public function get size(): String { return this.m_size; }
    public function set size(value: String): void { this.m_size = value; }
    public function get bottomInset(): String { return this.m_bottomInset; }
    public function set bottomInset(value: String): void { this.m_bottomInset = value; }
}

}

package zorvel.events {

import zorvel.events.Event;
import zorvel.media.AVPlayState;
import zorvel.media.AVResult;
import zorvel.utils.Dictionary;

// What the media engine reports of a source or a stream.
public class AVStatusEvent extends Event {
    public static const AV_STATUS: String = "avStatus";
    public static const LOAD_COMPLETE: String = "LoadComplete";
    public static const MANIFEST_UPDATE: String = "ManifestUpdate";
    public static const INSERTION_COMPLETE: String = "InsertionComplete";
    public static const ERROR: String = "Error";
    public static const WARNING: String = "Warning";
    public static const DIMENSION_CHANGE: String = "DimensionChange";
    public static const DECODER_TYPE: String = "DecoderType";
    public static const RENDER_TYPE: String = "RenderType";
    public static const SEEK_COMPLETE: String = "SeekComplete";
    public static const STEP_COMPLETE: String = "StepComplete";
    public static const STREAM_SWITCH: String = "StreamSwitch";
    public static const PLAY_STATE: String = "PlayState";
    public static const BUFFER_STATE: String = "BufferState";
    public static const TRICKPLAY_ENDED: String = "TrickPlayEnded";
    public static const BACKGROUND_MANIFEST_ERROR: String = "BackgroundManifestError";
    public static const BACKGROUND_MANIFEST_WARNING: String = "BackgroundManifestWarning";

    private var m_notificationType: String;
    private var m_result: int;
    private var m_description: String;
    public function AVStatusEvent(type: String, bubbles: Boolean = false, cancelable: Boolean = false,
                                  notificationType: String = "", result: int = 0, description: String = "") {
        super(type, bubbles, cancelable);
        this.m_notificationType = notificationType;
        this.m_result = result;
        this.m_description = description;
    }
    public function get notificationType(): String { return this.m_notificationType; }
    public function get result(): AVResult { return new AVResult(this.m_result); }
    public function get description(): String { return this.m_description; }
    override public function clone(): Event {
        return new AVStatusEvent(this.type, this.bubbles, this.cancelable, this.m_notificationType, this.m_result,
                                 this.m_description);
    }
}

public class AVPlayStateEvent extends Event {
    public static const AV_PLAY_STATE: String = "avPlayState";
    private var m_playState: int;
    public function AVPlayStateEvent(type: String, bubbles: Boolean = false, cancelable: Boolean = false,
                                     playState: int = 0) {
        super(type, bubbles, cancelable);
        this.m_playState = playState;
    }
    public function get playState(): AVPlayState { return new AVPlayState(this.m_playState); }
    override public function clone(): Event {
        return new AVPlayStateEvent(this.type, this.bubbles, this.cancelable, this.m_playState);
    }
}

// The stream moved to another bit-rate profile or into another period.
public class AVStreamSwitchEvent extends Event {
    public static const AV_STREAM_SWITCH: String = "avStreamSwitch";
    public static const ABR_SWITCH: int = 0;
    public static const PERIOD_SWITCH: int = 1;
    private var m_time: Number;
    private var m_switchType: int;
    private var m_bitrate: int;
    private var m_description: String;
    private var m_userData: int;
    public function AVStreamSwitchEvent(type: String, bubbles: Boolean = false, cancelable: Boolean = false,
                                        time: Number = 0, switchType: int = 0, bitrate: int = 0,
                                        description: String = "", userData: int = 0) {
        super(type, bubbles, cancelable);
        this.m_time = time;
        this.m_switchType = switchType;
        this.m_bitrate = bitrate;
        this.m_description = description;
        this.m_userData = userData;
    }
    public function get time(): Number { return this.m_time; }
    public function get switchType(): int { return this.m_switchType; }
    public function get bitrate(): int { return this.m_bitrate; }
    public function get description(): String { return this.m_description; }
    public function get userData(): int { return this.m_userData; }
    override public function clone(): Event {
        return new AVStreamSwitchEvent(this.type, this.bubbles, this.cancelable, this.m_time, this.m_switchType,
                                       this.m_bitrate, this.m_description, this.m_userData);
    }
}

// A further manifest finished loading: its handle for the insertions, and its duration.
public class AVManifestLoadEvent extends Event {
    public static const AV_MANIFEST_LOAD: String = "avManifestLoad";
    private var m_result: int;
    private var m_userData: int;
    private var m_handle: int;
    private var m_duration: Number;
    public function AVManifestLoadEvent(type: String, bubbles: Boolean = false, cancelable: Boolean = false,
                                        result: int = 0, userData: int = 0, handle: int = 0, duration: Number = 0) {
        super(type, bubbles, cancelable);
        this.m_result = result;
        this.m_userData = userData;
        this.m_handle = handle;
        this.m_duration = duration;
    }
    public function get result(): AVResult { return new AVResult(this.m_result); }
    public function get userData(): int { return this.m_userData; }
    public function get handle(): int { return this.m_handle; }
    public function get duration(): Number { return this.m_duration; }
    override public function clone(): Event {
        return new AVManifestLoadEvent(this.type, this.bubbles, this.cancelable, this.m_result, this.m_userData,
                                       this.m_handle, this.m_duration);
    }
}

// Timed metadata of the stream (a playlist cue, an ID3 tag): each entry's bytes by its name.
public class AVDictionaryDataEvent extends Event {
    public static const AV_DICTIONARY_DATA: String = "avDictionaryData";
    private var m_dictionary: Dictionary;
    private var m_time: Number;
    public function AVDictionaryDataEvent(type: String, bubbles: Boolean = false, cancelable: Boolean = false,
                                          dictionary: Dictionary = null, time: Number = 0) {
        super(type, bubbles, cancelable);
        this.m_dictionary = dictionary;
        this.m_time = time;
    }
    public function get dictionary(): Dictionary { return this.m_dictionary; }
    public function get time(): Number { return this.m_time; }
    override public function clone(): Event {
        return new AVDictionaryDataEvent(this.type, this.bubbles, this.cancelable, this.m_dictionary, this.m_time);
    }
}

// Play stopped at the end of a period marked with setPauseAtPeriodEnd; the mark's user data.
public class AVPauseAtPeriodEndEvent extends Event {
    public static const AV_PAUSE_AT_PERIOD_END: String = "avPauseAtPeriodEnd";
    private var m_userData: int;
    public function AVPauseAtPeriodEndEvent(type: String, bubbles: Boolean = false, cancelable: Boolean = false,
                                            userData: int = 0) {
        super(type, bubbles, cancelable);
        this.m_userData = userData;
    }
    public function get userData(): int { return this.m_userData; }
    override public function clone(): Event {
        return new AVPauseAtPeriodEndEvent(this.type, this.bubbles, this.cancelable, this.m_userData);
    }
}

public class AVLoadInfoEvent extends Event {
    public static const AV_LOAD_INFO: String = "avLoadInfo";
    private var m_loadInfo: Dictionary;
    public function AVLoadInfoEvent(type: String, bubbles: Boolean = false, cancelable: Boolean = false,
                                    loadInfo: Dictionary = null) {
        super(type, bubbles, cancelable);
        this.m_loadInfo = loadInfo;
    }
    public function get loadInfo(): Dictionary { return this.m_loadInfo; }
    override public function clone(): Event {
        return new AVLoadInfoEvent(this.type, this.bubbles, this.cancelable, this.m_loadInfo);
    }
}

}
