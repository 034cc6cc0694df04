// The main of the window tests: a QApplication (offscreen) around GoogleTest.
#include "adapters/AdaptersU.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    RegisterStandardAdapters();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Plintor"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
