// Starts Quorbel: its one window, in the folder it was started from.
#include "window/MainWindow.h"

#include <QApplication>

#include <array>
#include <cstdio>
#include <cstdlib>

namespace {

bool isSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

// Without any display Qt aborts with a long hint about platform plugins; our users get one
// plain line instead. QT_QPA_PLATFORM counts, as it may name the offscreen platform.
bool displayAvailable() {
    return isSet("DISPLAY") || isSet("WAYLAND_DISPLAY") || isSet("QT_QPA_PLATFORM");
}

} // namespace

int main(int argc, char* argv[]) {
    if (!displayAvailable()) {
        std::fputs("Quorbel behöver en grafisk skärm men hittar ingen (varken DISPLAY eller "
                   "WAYLAND_DISPLAY är satt); xvfb-run kan ge en virtuell skärm: xvfb-run -a "
                   "quorbel\n",
                   stderr);
        return 1;
    }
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
    quorbel::MainWindow window;
    window.show();
    return QApplication::exec();
}
