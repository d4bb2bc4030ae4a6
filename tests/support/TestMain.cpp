#include <QApplication>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "TestEnvironment.h"

// Every test binary runs with an application object so timers, posted
// events and widgets behave as in the application.
int main(int argc, char** argv) {
    SetTestEnvironment();
    testing::InitGoogleMock(&argc, argv);
    if (ListTestsPlainly())
        return 0;
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
