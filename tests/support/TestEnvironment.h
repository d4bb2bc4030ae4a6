#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryFile>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>

// The offscreen platform's one screen: TELVO_TEST_SCREEN ("1024x600", or
// "1280x900@1.5" for a desktop scaled to 150 %) in device pixels, else a
// desktop that holds the main window as built; the platform's own screen of
// 800x600 would not.
inline void SetOffscreenScreen() {
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (!platform.isEmpty() && platform != "offscreen")
        return;
    QByteArray size = qgetenv("TELVO_TEST_SCREEN");
    if (size.isEmpty())
        size = "1280x900";
    const QList<QByteArray> scaled = size.split('@');
    const QList<QByteArray> sides = scaled[0].split('x');
    if (sides.size() != 2 || scaled.size() > 2) {
        std::fprintf(stderr, "TELVO_TEST_SCREEN is not WIDTHxHEIGHT[@SCALE]: %s\n",
                     size.constData());
        std::abort();
    }
    if (scaled.size() == 2)
        qputenv("QT_SCALE_FACTOR", scaled[1]);
    static QTemporaryFile config(QDir::tempPath() + QStringLiteral("/telvo-screen-XXXXXX.json"));
    if (!config.open()) {
        std::fprintf(stderr, "cannot write the offscreen screen's description\n");
        std::abort();
    }
    config.write("{\"screens\": [{\"name\": \"test\", \"x\": 0, \"y\": 0, \"width\": " + sides[0] +
                 ", \"height\": " + sides[1] + "}]}");
    config.flush();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(config.fileName()));
}

// Every test runs with the offscreen platform and a fixed locale, and knows
// the build folder (for the tools it starts), whether or not ctest set them.
inline void SetTestEnvironment() {
    SetOffscreenScreen();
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
