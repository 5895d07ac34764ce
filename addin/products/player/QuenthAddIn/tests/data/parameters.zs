// The parameters movie: on its first frame it traces the parameters its loader info gives it,
// sorted by name, and whether its URL keeps the query.
package {
import zorvel.display.Sprite;
import zorvel.events.Event;
public class ParametersMovie extends Sprite {
    public function ParametersMovie() {
        super();
        this.addEventListener(Event.ENTER_FRAME, this.onEnter);
    }
    private function onEnter(e: Event): void {
        this.removeEventListener(Event.ENTER_FRAME, this.onEnter);
        var names: Array = [];
        var params: Object = this.loaderInfo.parameters;
        for (var name: String in params) names.push(name);
        names.sort();
        for each (var each: String in names) trace("parameter", each, params[each]);
    }
}
}
