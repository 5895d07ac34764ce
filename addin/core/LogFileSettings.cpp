#include "core/LogFileSettings.h"

LogFileSettings& ProcessLogSettings() {
    static LogFileSettings settings;
    return settings;
}
