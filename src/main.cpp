// Starts Quorbel: its one window, in the folder it was started from.
#include "window/MainWindow.h"
#include "window/Translations.h"

#include <QApplication>
#include <QtGlobal>

#include <array>
#include <cstdio>

namespace {

#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
// On X11 and Wayland, without any display Qt aborts with a long hint about platform plugins;
// our users get one plain line instead. QT_QPA_PLATFORM counts, as it may name the offscreen
// platform.
bool displayMissing() {
    if (!qEnvironmentVariableIsEmpty("DISPLAY") ||
        !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
        !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return false;
    std::fputs("Quorbel behöver en grafisk skärm men hittar ingen (varken DISPLAY eller "
               "WAYLAND_DISPLAY är satt); xvfb-run kan ge en virtuell skärm: xvfb-run -a "
               "quorbel\n",
               stderr);
    return true;
}
#else
// Windows and macOS always have their desktop.
bool displayMissing() { return false; }
#endif

} // namespace

int main(int argc, char* argv[]) {
    if (displayMissing())
        return 1;
    // Quorbel reads no command line, and Qt must not either: options such as -reverse or
    // -style would mirror the window or change its look. Qt gets the program's name alone;
    // its environment variables work as for any Qt program.
    int qtArgumentCount = 1;
    char fallbackName[] = "quorbel";
    std::array<char*, 2> qtArguments{argc > 0 && argv[0] != nullptr ? argv[0] : fallbackName,
                                     nullptr};
    QApplication application(qtArgumentCount, qtArguments.data());
    // Message boxes have no title of their own; Qt then shows the application's name.
    QApplication::setApplicationName(QStringLiteral("Quorbel"));
    // Docks and task bars find the running window's entry, and its icon, by this name.
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.quorbel.Quorbel"));
    quorbel::installQtSwedish();
    quorbel::MainWindow window;
    window.show();
    return QApplication::exec();
}
