#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <cstdio>
#include <gtest/gtest.h>

// Every test runs with the offscreen platform and a fixed locale, and knows
// the build folder (for the tools it starts), whether or not ctest set them.
inline void SetTestEnvironment() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // A run that asks for another locale (one of a comma-decimal country)
    // gets it in the C library too.
    const QByteArray locale = qgetenv("TELVO_TEST_LC_ALL");
    qputenv("LC_ALL", locale.isEmpty() ? QByteArray("C.UTF-8") : locale);
    // The desktop's languages pick the program's language when none is
    // chosen; Qt reads LANGUAGE even under the C locale.
    qunsetenv("LANGUAGE");
#ifdef TELVO_BUILD_DIR
    if (qEnvironmentVariableIsEmpty("TELVO_BUILD_DIR"))
        qputenv("TELVO_BUILD_DIR", TELVO_BUILD_DIR);
#endif
}

// Lists the tests for ctest's discovery without the value dumps gtest adds
// to parameterised cases (they hold addresses, so the names would change
// from run to run). True when the listing was asked for and printed.
inline bool ListTestsPlainly() {
    if (!GTEST_FLAG_GET(list_tests))
        return false;
    const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
    for (int i = 0; i < unit.total_test_suite_count(); ++i) {
        const testing::TestSuite& suite = *unit.GetTestSuite(i);
        std::printf("%s.\n", suite.name());
        for (int j = 0; j < suite.total_test_count(); ++j)
            std::printf("  %s\n", suite.GetTestInfo(j)->name());
    }
    return true;
}
