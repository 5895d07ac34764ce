// A movie clip: a sprite whose node carries a timeline. The timeline, the playing flag, the frame
// scripts and a frame change asked for while a frame script runs are the native object's
// (MovieClipGlue); the scenes and the clip's FrameLabel objects are kept here.
package zorvel.display {

import zorvel.events.Event;
import zorvel.events.EventDispatcher;
import zorvel.display.Sprite;

[native(cls="MovieClipClass", instance="MovieClipObject")]
public class MovieClip extends Sprite {
    private var m_frameLabels: Array = null;  // the labels listening for "frameLabel"
    private var m_labelFrame: int = -1;

    public function MovieClip() {
        super();
    }

    public native function play(): void;
    public native function stop(): void;
    public function nextFrame(): void {
        if (this._hasTimeline()) this._changeFrame(this._currentFrameIndex() + 1, false);
    }
    public function prevFrame(): void {
        if (this._hasTimeline()) this._changeFrame(this._currentFrameIndex() - 1, false);
    }
    public function gotoAndPlay(frame: Object, scene: String = null): void {
        if (this._hasTimeline()) this._changeFrame(this._targetFrame(frame, scene), true);
    }
    public function gotoAndStop(frame: Object, scene: String = null): void {
        if (this._hasTimeline()) this._changeFrame(this._targetFrame(frame, scene), false);
    }
    // The start of the next (previous) scene, played; the last (first) scene restarts. Without a
    // scene list the timeline is one scene.
    public function nextScene(): void {
        if (this._hasTimeline()) this._changeFrame(this.sceneStartBeside(1), true);
    }
    public function prevScene(): void {
        if (this._hasTimeline()) this._changeFrame(this.sceneStartBeside(-1), true);
    }

    // 1-based within the current scene.
    public function get currentFrame(): int {
        if (!this._hasTimeline()) return 0;
        var list: Array = this._sceneList();
        var base: int = list != null ? int(list[this.sceneIndex(list) * 3 + 1]) : 0;
        return this._currentFrameIndex() + 1 - base;
    }
    public native function get totalFrames(): int;
    public native function get framesLoaded(): int;
    public native function get currentLabel(): String;
    public native function get currentFrameLabel(): String;
    public native function get isPlaying(): Boolean;
    // The node's legacy-script properties, which the player's button code reads too; a change of
    // enabled is a new answer for hit tests.
    public native function get enabled(): Boolean;
    public function set enabled(value: Boolean): void {
        if (value == this.enabled) return;
        this._setLegacyBool(1, value);
        this._clearHitCache();
    }
    public native function get trackAsMenu(): Boolean;
    public function set trackAsMenu(value: Boolean): void { this._setLegacyBool(2, value); }
    private native function _setLegacyBool(which: int, value: Boolean): void;

    public function get currentScene(): Scene {
        var list: Array = this._hasTimeline() ? this._sceneList() : null;
        return list != null ? this.makeSceneAt(list, this.sceneIndex(list)) : this.makeScene();
    }
    public function get scenes(): Array {
        var all: Array = [];
        if (!this._hasTimeline()) return all;
        var list: Array = this._sceneList();
        if (list == null) {
            all.push(this.makeScene());
            return all;
        }
        for (var i: int = 0; i < list.length / 3; i++) all.push(this.makeSceneAt(list, i));
        return all;
    }

    public function addFrameScript(...args): void {
        this._addFrameScripts(args);
    }

    // The FrameLabel objects that hear "frameLabel": every read of the scenes makes new ones,
    // and a label joins this list with its first listener of that kind.
    internal function _registerLabel(label: FrameLabel): void {
        if (this.m_frameLabels == null) this.m_frameLabels = [];
        if (this.m_frameLabels.indexOf(label) < 0) this.m_frameLabels.push(label);
    }
    // A label in a scene counts its frame (1-based in the timeline) from the scene's start.
    private function newFrameLabel(name: String, frame: int, start: int): FrameLabel {
        var label: FrameLabel = new FrameLabel(name, frame - start);
        label._sceneStart = start;
        label._clip = this;
        return label;
    }
    // The labels whose frames lie in [start, start + count), in timeline order.
    private function labelsWithin(start: int, count: int): Array {
        var labels: Array = [];
        var flat: Array = this._frameLabels();
        for (var i: int = 0; i + 1 < flat.length; i += 2) {
            var frame: int = flat[i + 1];
            if (frame - 1 >= start && frame - 1 < start + count) labels.push(this.newFrameLabel(flat[i], frame, start));
        }
        return labels;
    }
    private function makeScene(): Scene {
        return new Scene("", this.labelsWithin(0, 0x7FFFFFFF), this.totalFrames);
    }
    private function makeSceneAt(list: Array, index: int): Scene {
        var start: int = list[index * 3 + 1];
        var count: int = list[index * 3 + 2];
        return new Scene(list[index * 3], this.labelsWithin(start, count), count);
    }
    // The scene the playhead is in: the first whose successor starts after it, else the last.
    private function sceneIndex(list: Array): int {
        var frame: int = this._currentFrameIndex();
        var count: int = list.length / 3;
        for (var i: int = 0; i + 1 < count; i++) {
            if (int(list[(i + 1) * 3 + 1]) > frame) return i;
        }
        return count - 1;
    }
    private function sceneStartBeside(step: int): int {
        var list: Array = this._sceneList();
        if (list == null) return 0;
        var index: int = this.sceneIndex(list) + step;
        var count: int = list.length / 3;
        if (index < 0) index = 0;
        if (index > count - 1) index = count - 1;
        return list[index * 3 + 1];
    }
    // The frame step's turn after frameConstructed: "frameLabel" to the labels of the frame the
    // playhead entered since the last turn, once.
    public function _frameLabelWork(): void {
        var frame: int = this._hasTimeline() ? this._currentFrameIndex() + 1 : 0;
        if (frame == this.m_labelFrame) return;
        this.m_labelFrame = frame;
        if (this.m_frameLabels == null) return;
        var labels: Array = this.m_frameLabels.concat();
        for (var i: int = 0; i < labels.length; i++) {
            var label: FrameLabel = FrameLabel(labels[i]);
            if (label.frame + label._sceneStart == frame) label.dispatchEvent(new Event("frameLabel"));
        }
    }

    private native function _hasTimeline(): Boolean;
    private native function _currentFrameIndex(): int;
    private native function _changeFrame(frame: int, play: Boolean): void;
    private native function _targetFrame(frame: Object, scene: String): int;
    private native function _frameLabels(): Array;
    private native function _sceneList(): Array;
    private native function _clearHitCache(): void;
    private native function _addFrameScripts(pairs: Array): void;
}

public final class Scene {
    private var m_name: String;
    private var m_labels: Array;
    private var m_numFrames: int;
    public function Scene(name: String, labels: Array, numFrames: int) {
        this.m_name = name;
        this.m_labels = labels;
        this.m_numFrames = numFrames;
    }
    public function get name(): String { return this.m_name; }
    public function get labels(): Array { return this.m_labels; }
    public function get numFrames(): int { return this.m_numFrames; }
}

[native(cls="FrameLabelClass", instance="FrameLabelObject")]
public final class FrameLabel extends EventDispatcher {
    // The first frame (0-based) of the scene the frame counts from, and the clip whose timeline
    // holds the label.
    internal var _sceneStart: int = 0;
    internal var _clip: MovieClip = null;
    public function FrameLabel(name: String, frame: int) {
        super();
        this.ctor(name, frame);
    }
    override public function addEventListener(type: String, listener: Function, useCapture: Boolean = false,
                                              priority: int = 0, useWeakReference: Boolean = false): void {
        super.addEventListener(type, listener, useCapture, priority, useWeakReference);
        if (type == "frameLabel" && this._clip != null) this._clip._registerLabel(this);
    }
    private native function ctor(name: String, frame: int): void;
    public native function get name(): String;
    public native function get frame(): int;
}

}
