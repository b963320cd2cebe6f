// Starts Quorbel: its one window, in the folder it was started from (on Windows, in
// Documents\Quorbel when that is the program's own folder).
#include "window/MainWindow.h"
#include "window/Translations.h"

#include <QApplication>
#include <QtGlobal>
#ifdef Q_OS_WIN
#include <QDir>
#include <QStandardPaths>
#endif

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

#ifdef Q_OS_WIN
// The Start menu's shortcut, and a double click on the program, start it in its own folder:
// under Program Files a user may not write there, and uninstalling removes it. Quorbel then
// works in Documents\Quorbel, made if missing, as the Linux menu entry does; started from a
// prompt in any other folder, it works there. Documents is Windows' known folder, wherever
// the user has moved it.
void leaveProgramFolder() {
    if (QDir::current() != QDir(QCoreApplication::applicationDirPath()))
        return;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (documents.isEmpty())
        return;
    const QString folder = QDir(documents).filePath(QStringLiteral("Quorbel"));
    if (QDir().mkpath(folder))
        QDir::setCurrent(folder);
}
#else
// The menu entry itself starts the program in the documents folder's Quorbel folder.
void leaveProgramFolder() {}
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
    leaveProgramFolder();
    quorbel::MainWindow window;
    window.show();
    return QApplication::exec();
}
