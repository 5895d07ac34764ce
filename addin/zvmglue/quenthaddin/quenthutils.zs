// The add-in's services for meeting movies: the recording's parameters and pause clock, the
// cookies and headers of the player's requests, the launch mode (QuenthUtilsGlue).
package zorvel {

public class RecordingParams {
    public static var progress: int = 0;
    public static var errorCode: int = 0;

    public static function get duration(): int { return RecordingParams._getDuration(); }
    public static function set duration(value: int): void { RecordingParams._setDuration(value); }

    public static function pauseOfflineRecording(): void {
        if (!RecordingParams.isPaused()) RecordingParams._pause();
    }
    public static function resumeOfflineRecording(): void {
        if (RecordingParams.isPaused()) RecordingParams._resume();
    }
    public static native function isPaused(): Boolean;
    // In ticks of 1/60 s.
    public static native function totalPausedTime(): uint;

    private static native function _getDuration(): int;
    private static native function _setDuration(value: int): void;
    private static native function _pause(): void;
    private static native function _resume(): void;
}

public class QuenthUtils {
    public static const NORMALLAUNCH: String = "Normal";
    public static const STANDALONELAUNCH: String = "Standalone";
    public static const PROTOCOLLAUNCH: String = "Protocol";

    public static native function addCookie(name: String, value: String): void;
    public static native function clearCookies(): void;
    public static native function removeCookie(name: String): void;
    public static native function addRequestHeader(name: String, value: String): void;
    public static native function clearRequestHeaders(): void;
    public static native function removeRequestHeader(name: String): void;

    public static function get SpeakerNames(): Array { return new Array(); }
    public static function setActiveSpeaker(index: uint): void {}
    public static native function getActiveSpeaker(): uint;
    public static native function get launchMode(): String;
}

}
