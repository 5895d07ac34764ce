#include "products/player/QuenthAddIn/AddinInstalls.h"

#include "core/TextFieldObject/TextFieldObject.h"
#include "mediasdk/adsignal/SignallingFactoryTable.h"
#include "platform/generic/stage3dgl/EGLStage3DGLContext.h"
#include "platform/osx/device/MacDevice.h"
#include "platform/osx/opengl/OpenGLStage3DSurface.h"
#include "platform/osx/sound/MacSoundMix.h"
#include "products/player/osx/offline/MacOfflineRecorder.h"
#include "products/player/osx/window/PlayerWindowInput.h"
#include "zvmglue/display3D/Context3DSource.h"

void InstallAddinLibraries() {
    InstallMacSoundMix();
    InstallTextClasses();
    InstallTextFieldMembers();
    MacDevice::InstallFontLister();
    InstallPlayerWindowInput();
    InstallOfflineRecorderHooks();
    // The SDK root makes tag decoders, resolvers and generators through the signalling library.
    mediasdk::installSignallingFactories();
    SetContext3DSource(&NewHeadlessContext3DOpenGL);
    // A Stage3D layer's context: on the view's GL compositor when it has one.
    SetStage3DContextFactory(&CreateContext3DOpenGL);
}
