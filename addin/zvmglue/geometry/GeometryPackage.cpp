#include "zvmglue/geometry/GeometryPackage.h"

#include "zvmglue/geometry/GeometryHooks.h"
#include "zvmglue/geometry/ShaderJobGlue.h"

GeometryHooks GeometryHooks::s_hooks;

const ScriptHostPackage kGeometryPackage = {
    .idle = [](PlayerZvmCore* host) { IdleShaderJobs(host); },
    .teardown = [](PlayerZvmCore* host) { TeardownShaderJobs(host); },
};
