#pragma once

#include <QtGlobal>

// Every test runs with the offscreen platform and a fixed locale, and knows
// the build folder (for the tools it starts), whether or not ctest set them.
inline void SetTestEnvironment() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("LC_ALL", "C.UTF-8");
#ifdef TELVO_BUILD_DIR
    if (qEnvironmentVariableIsEmpty("TELVO_BUILD_DIR"))
        qputenv("TELVO_BUILD_DIR", TELVO_BUILD_DIR);
#endif
}
