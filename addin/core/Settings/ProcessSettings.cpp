#include "core/Settings/ProcessSettings.h"

LogFileSettings& ProcessLogSettings() {
    static LogFileSettings settings;
    return settings;
}

EncoderSettings& ProcessEncoderSettings() {
    static EncoderSettings settings;
    return settings;
}
