#pragma once

// Desktop GL with the prototypes of the core entry points; every file of the back-end includes GL here.
#ifndef GL_GLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES 1
#endif
#include <GL/gl.h>
#include <GL/glext.h>
