// The window tests' own main: the offscreen platform has to be chosen before QApplication
// exists, also when CTest lists the tests at build time.
#include "window/Translations.h"

#include <QApplication>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <clocale>

int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // QApplication takes the C locale from the environment; under a Swedish one the decimal
    // point is a comma, which must not change how the window's percentages are read.
    qputenv("LC_ALL", "sv_SE.UTF-8");
    testing::InitGoogleTest(&argc, argv);
    QApplication application(argc, argv);
#ifdef Q_OS_WIN
    // Windows takes no locale from the environment, and names the Swedish one its own way.
    std::setlocale(LC_ALL, "Swedish_Sweden.1252");
#endif
    QApplication::setApplicationName(QStringLiteral("Quorbel"));
    // As the program starts: Qt's own texts in Swedish before any window exists.
    quorbel::installQtSwedish();
    return RUN_ALL_TESTS();
}
