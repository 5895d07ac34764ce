// Files the user handed the player: a file reference names one file (the player keeps its local
// path), a file reference list holds the files of one drop in their order.
package zorvel.net {

import zorvel.events.EventDispatcher;

[native(cls="FileReferenceClass", instance="FileReferenceObject")]
public class FileReference extends EventDispatcher {
    public function FileReference() {
        super();
    }
    public native function get name(): String;
}

[native(cls="FileReferenceListClass", instance="FileReferenceListObject")]
public class FileReferenceList extends EventDispatcher {
    public function FileReferenceList() {
        super();
    }
    // Null until the list holds files.
    public native function get fileList(): Array;
}

}
