// AVLoader (AVLoaderGlue): a Loader whose content comes over the media engine's network session;
// its checks, content and events are the Loader's.
package zorvel.display {

import zorvel.display.Loader;
import zorvel.net.URLRequest;
import zorvel.system.ApplicationDomain;
import zorvel.system.JPEGLoaderContext;
import zorvel.system.LoaderContext;
import velnor.utils.urlRequestParts;

[native(cls="AVLoaderClass", instance="AVLoaderObject")]
public class AVLoader extends Loader {
    public function AVLoader() {
        super();
    }
    override public function load(request: URLRequest, context: LoaderContext = null): void {
        context = this._buildLoaderContext(context);
        if (context.imageDecodingPolicy == null) throw new ArgumentError("imageDecodingPolicy");
        var deblocking: Number = this._getJPEGLoaderContextdeblockingfilter(context);
        if (context.parameters != null) AVLoader.cloneParams(context);
        this._setRequest(request != null ? urlRequestParts(request) : null);
        this._load(request, context.checkPolicyFile, context.applicationDomain, context.securityDomain,
                   context.requestedContentParent, context.parameters, deblocking, context.allowCodeImport,
                   context.imageDecodingPolicy, context.signed);
    }
    private function _buildLoaderContext(context: LoaderContext): LoaderContext {
        if (context == null) context = new LoaderContext();
        if (context.applicationDomain == null)
            context.applicationDomain = new ApplicationDomain(ApplicationDomain.currentDomain);
        return context;
    }
    // The context's parameters become a plain object of their own.
    public static function cloneParams(context: LoaderContext): void {
        var copy: Object = new Object();
        for (var name: String in context.parameters) copy[name] = context.parameters[name];
        context.parameters = copy;
    }
    private function _getJPEGLoaderContextdeblockingfilter(context: Object): Number {
        try {
            if (context is JPEGLoaderContext) return Number(JPEGLoaderContext(context).deblockingFilter);
        } catch (e: Error) {
        }
        return 0;
    }
    // What the request sends besides its address, as the Loader takes it.
    private native function _setRequest(parts: Array): void;
    private native function _load(request: URLRequest, checkPolicyFile: Boolean, applicationDomain: ApplicationDomain,
                                  securityDomain: Object, requestedContentParent: Object, parameters: Object,
                                  deblocking: Number, allowCodeImport: Boolean, imageDecodingPolicy: String,
                                  signed: Boolean): void;
}

}
