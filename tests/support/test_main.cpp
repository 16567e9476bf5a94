#include <QApplication>
#include <gtest/gtest.h>

#include "net/http_client.h"

// One QApplication for every test program, so widget tests and queued signals work everywhere.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    velquist::http_global_init();
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
