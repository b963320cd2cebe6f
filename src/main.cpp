// Starts Quorbel: its one window, in the folder it was started from.
#include "window/MainWindow.h"

#include <QApplication>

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
    QApplication application(argc, argv);
    // Message boxes have no title of their own; Qt then shows the application's name.
    QApplication::setApplicationName(QStringLiteral("Quorbel"));
    quorbel::MainWindow window;
    window.show();
    return QApplication::exec();
}
