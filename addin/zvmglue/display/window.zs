// The script face of the player's window: the stage it shows. The window's own members (title,
// bounds, palette, closing) belong to the application shell, which shows the player in no window
// of its own here (StageGlue).
package zorvel.display {

import zorvel.display.Stage;
import zorvel.events.EventDispatcher;

public class Window extends EventDispatcher {
    private var m_stage: Stage;
    public function Window() {
        // A worker's player has no window: IllegalOperationError 3731, before anything is made.
        Window._checkPlayer();
        super();
    }
    public function get stage(): Stage { return this.m_stage; }
    // The stage takes its window as it is made; a window keeps its first stage.
    public function _attachStage(stage: Stage): void {
        if (this.m_stage == null) this.m_stage = stage;
    }
    private static native function _checkPlayer(): void;
}

}
