#pragma once

class LoaderObject;

// What a loader reaches of the packages above it (LoaderObject::s_hooks), filled once for the
// process by InstallScriptHostHooks: the text package fills the inline images' sizes.
struct LoaderHooks {
    // A loader's content arrived, before its listeners hear of it: a text field's inline image
    // takes the content's size.
    void (*contentArrived)(LoaderObject* loader) = nullptr;
};
