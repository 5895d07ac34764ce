// Installs the native user interface's factories, so that the browser client gets real palettes.
#pragma once

void installNativeUiFactories();
