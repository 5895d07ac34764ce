#include "core/Settings/ProcessSettings.h"

EncoderSettings& ProcessEncoderSettings() {
    static EncoderSettings settings;
    return settings;
}
