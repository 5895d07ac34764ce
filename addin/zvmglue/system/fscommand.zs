// Commands a movie sends its host: fscommand queues "FSCommand:" + the command as a request,
// the argument its data; the player's request run hands it to the platform player.
package zorvel.system {

[native(cls="FSCommandClass", construct="none")]
public final class FSCommand {
    public static native function _fscommand(command: String, args: String): void;
}

public function fscommand(command: String, args: String = ""): void {
    FSCommand._fscommand(command, args);
}

}
