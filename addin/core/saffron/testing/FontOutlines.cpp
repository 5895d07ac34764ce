#include "core/saffron/testing/FontOutlines.h"
