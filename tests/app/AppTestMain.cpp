#include "TApplication.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "TestEnvironment.h"

// These tests run the start sequence on the application's own object, so
// that errors escaping event handlers are caught as in the program.
int main(int argc, char** argv) {
    SetTestEnvironment();
    testing::InitGoogleMock(&argc, argv);
    if (ListTestsPlainly())
        return 0;
    TApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
