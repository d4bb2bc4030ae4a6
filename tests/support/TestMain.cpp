#include <QApplication>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

// Every test binary runs with an application object (offscreen platform,
// set by ctest) so timers, posted events and widgets behave as in the app.
int main(int argc, char** argv) {
    testing::InitGoogleMock(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
