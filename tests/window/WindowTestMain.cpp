// The window tests' own main: the offscreen platform has to be chosen before QApplication
// exists, also when CTest lists the tests at build time.
#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char* argv[]) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // QApplication takes the C locale from the environment; under a Swedish one the decimal
    // point is a comma, which must not change how the window's percentages are read.
    setenv("LC_ALL", "sv_SE.UTF-8", 1);
    testing::InitGoogleTest(&argc, argv);
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quorbel"));
    return RUN_ALL_TESTS();
}
