// How long a user waits from starting Quorbel to seeing its window, beside the same wait for
// the smallest Qt window there is: one label. Each start is a fresh process of this program
// in the role of one or the other window; it says "drawn" on its output once the window's
// first picture is painted and flushed, and the time is taken from just before the process
// is started to that line. Both roles are the same executable with the same libraries, so
// the difference is what Quorbel's window does before it first appears.
//
// Run it on the display users have (under xvfb-run on a machine without one): the platform,
// its fonts and its accessibility bridge are part of what is measured.
#include "Median.h"
#include "window/MainWindow.h"
#include "window/Translations.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMetaObject>
#include <QProcess>
#include <QStringList>

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

namespace quorbel {
namespace {

constexpr const char* QuorbelRole = "--startup-child=quorbel";
constexpr const char* LabelRole = "--startup-child=label";

// Seen on the window itself: its first paint event. The report is queued, so it runs once
// the whole first picture (the window and every control) is painted and flushed.
class FirstDrawing : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !Seen) {
            Seen = true;
            QMetaObject::invokeMethod(
                qApp,
                [] {
                    std::fputs("drawn\n", stdout);
                    std::fflush(stdout);
                    QCoreApplication::quit();
                },
                Qt::QueuedConnection);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool Seen = false;
};

// A child's whole life: the start-up of the program it stands for, then quit at once.
int runChild(bool quorbelWindow, char* programName) {
    // As the program itself starts: Qt gets the program's name only.
    int argumentCount = 1;
    char* arguments[] = {programName, nullptr};
    QApplication application(argumentCount, arguments);
    std::unique_ptr<QWidget> window;
    if (quorbelWindow) {
        QApplication::setApplicationName(QStringLiteral("Quorbel"));
        // As the program starts: its desktop entry named and Qt's own texts in Swedish.
        QGuiApplication::setDesktopFileName(QStringLiteral("io.github.quorbel.Quorbel"));
        installQtSwedish();
        window = std::make_unique<MainWindow>();
    } else {
        window = std::make_unique<QLabel>(QStringLiteral("Quorbel"));
    }
    FirstDrawing firstDrawing;
    window->installEventFilter(&firstDrawing);
    window->show();
    return QApplication::exec();
}

// Milliseconds from starting a child to its "drawn"; negative when it did not get there.
double startOnce(const char* role) {
    QProcess child;
    child.setProgram(QCoreApplication::applicationFilePath());
    child.setArguments({QString::fromLatin1(role)});
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer timer;
    timer.start();
    child.start();
    while (!child.canReadLine()) {
        if (!child.waitForReadyRead(10000))
            return -1;
    }
    const double milliseconds = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    const bool drawn = child.readLine().trimmed() == "drawn";
    child.waitForFinished(10000);
    return drawn ? milliseconds : -1;
}

struct Starts {
    std::vector<double> Quorbel;
    std::vector<double> Label;
};

// Starts the two windows in turn, the order swapped every round, so that a machine that
// grows busier or quieter weighs on both alike. Empty when a window was never drawn.
std::optional<Starts> measureStarts(int rounds) {
    // The first start after a build reads the libraries from disk; users start warm.
    if (startOnce(QuorbelRole) < 0 || startOnce(LabelRole) < 0)
        return std::nullopt;
    Starts starts;
    for (int round = 0; round < rounds; ++round) {
        for (int turn = 0; turn < 2; ++turn) {
            const bool quorbel = (round + turn) % 2 == 0;
            const double milliseconds = startOnce(quorbel ? QuorbelRole : LabelRole);
            if (milliseconds < 0)
                return std::nullopt;
            (quorbel ? starts.Quorbel : starts.Label).push_back(milliseconds);
        }
    }
    return starts;
}

void printSpread(const char* what, const std::vector<double>& values) {
    const auto [least, most] = std::minmax_element(values.begin(), values.end());
    std::printf("%-18s median %6.2f ms, fastest %6.2f ms, slowest %6.2f ms, %zu starts\n", what,
                test::median(values), *least, *most, values.size());
}

} // namespace
} // namespace quorbel

int main(int argc, char* argv[]) {
    if (argc == 2 && std::strcmp(argv[1], quorbel::QuorbelRole) == 0)
        return quorbel::runChild(true, argv[0]);
    if (argc == 2 && std::strcmp(argv[1], quorbel::LabelRole) == 0)
        return quorbel::runChild(false, argv[0]);

    // Single starts vary by a fifth here: the medians of a hundred starts of each window are
    // steadier than those of thirty, at about fifteen seconds a run.
    int rounds = 100;
    if (argc == 3 && std::strcmp(argv[1], "--rounds") == 0) {
        const std::string_view text(argv[2]);
        if (std::from_chars(text.data(), text.data() + text.size(), rounds).ec != std::errc() ||
            rounds < 1) {
            std::fputs("--rounds takes a whole number from 1 up\n", stderr);
            return 1;
        }
    } else if (argc != 1) {
        std::fputs("usage: startup_bench [--rounds N]\n", stderr);
        return 1;
    }
    // Only for QProcess and the program's own path; the windows live in the children.
    QCoreApplication application(argc, argv);
    // QCoreApplication takes the locale from the environment; the figures print the same anyway.
    std::setlocale(LC_NUMERIC, "C");
    const std::optional<quorbel::Starts> starts = quorbel::measureStarts(rounds);
    if (!starts) {
        std::fputs("a window was not drawn; is there a display? (xvfb-run -a startup_bench)\n",
                   stderr);
        return 1;
    }
    quorbel::printSpread("Quorbel:", starts->Quorbel);
    quorbel::printSpread("one-label window:", starts->Label);
    const double quorbelMedian = quorbel::test::median(starts->Quorbel);
    const double labelMedian = quorbel::test::median(starts->Label);
    std::printf("start-up: Quorbel %.2f ms, one-label Qt window %.2f ms, ratio %.3f (goal 1.1)\n",
                quorbelMedian, labelMedian, quorbelMedian / labelMedian);
    return 0;
}
