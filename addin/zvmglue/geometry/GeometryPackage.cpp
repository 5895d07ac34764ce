#include "zvmglue/geometry/GeometryPackage.h"

#include "zvmglue/geometry/ShaderJobGlue.h"

const ScriptHostPackage kGeometryPackage = {
    .idle = [](PlayerZvmCore* host) { IdleShaderJobs(host); },
    .teardown = [](PlayerZvmCore* host) { TeardownShaderJobs(host); },
};
