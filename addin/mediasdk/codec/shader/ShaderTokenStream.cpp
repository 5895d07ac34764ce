#include "mediasdk/codec/shader/ShaderTokenStream.h"
