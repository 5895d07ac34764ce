// The offline recorder for meeting movies: every OfflineRecorder object drives the process's one
// recorder, whose events reach the first object made (OfflineRecorderGlue).
package zorvel.QuenthAddin {

import zorvel.events.EventDispatcher;

public class RecordingOutputProperties {
    public var fps: Number;
    public var width: uint;
    public var height: uint;
    public var fileSize: uint;
    public var outputPath: String;
    public function RecordingOutputProperties() {}
}

[native(cls="OfflineRecorderClass", instance="OfflineRecorderObject")]
public class OfflineRecorder extends EventDispatcher {
    public function OfflineRecorder() {
        super();
        this._obtain();
    }

    public static function getOfflineRecorder(): OfflineRecorder { return new OfflineRecorder(); }

    public native function setClip(left: uint, top: uint, right: uint, bottom: uint): Boolean;
    public native function setH264Settings(profile: String, level: String, bandwidth: uint, quality: uint = 90,
                                           frameRate: uint = 20, keyFrameInterval: uint = 100): void;
    public native function setVP6Settings(bandwidth: uint, quality: uint = 90, frameRate: uint = 20,
                                          keyFrameInterval: uint = 100, vp6Param5: uint = 100, vp6Param6: uint = 70,
                                          vp6Param7: uint = 90, vp6Param8: uint = 7): void;
    public native function start(): Boolean;
    public native function pause(paused: Boolean = true): Boolean;
    public native function stop(): Boolean;
    public native function selectFinalPath(suggestedName: String): Boolean;
    public native function setFinalPath(path: String): String;
    public native function cancel(): Boolean;

    public function getOutputFileProperties(): RecordingOutputProperties {
        var values: Array = this._outputProperties();
        if (values == null) return null;
        var properties: RecordingOutputProperties = new RecordingOutputProperties();
        properties.fps = values[0];
        properties.width = values[1];
        properties.height = values[2];
        properties.fileSize = values[3];
        properties.outputPath = values[4];
        return properties;
    }

    private native function _obtain(): void;
    // fps, width, height, file size and path; null without a recorder.
    private native function _outputProperties(): Array;
}

}
