// The main window: its controls and defaults, and what each button, selector and box does.
#include "window/MainWindow.h"

#include "checking/DuplicateCheck.h"
#include "checking/Grading.h"
#include "files/RowsFile.h"
#include "files/RunFiles.h"
#include "generation/Coverage.h"
#include "generation/RunDriver.h"
#include "generation/RunSettings.h"
#include "window/Accessibility.h"
#include "window/Dialogs.h"
#include "window/FocusMarks.h"
#include "window/Twips.h"
#include "window/WarmUp.h"
#include "window/WindowIconPixels.h"

#include <QApplication>
#include <QCheckBox>
#include <QDate>
#include <QFont>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QString>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <utility>
#include <vector>

namespace quorbel {

namespace {

const QString CoverageName = QStringLiteral("Coverage");

// enkelrad after a run whose files could not be written, as after a refused run.
const QString SaveFailedCaption = QStringLiteral("Filerna sparades inte");
// The new rows are saved, but a file of the set is not in place yet.
const QString SaveUnfinishedCaption = QStringLiteral("Sparningen ej klar");

QString qText(const std::string& text) { return QString::fromStdString(text); }

QLabel* placeLabel(QLabel* label, const QString& name, const QString& text, QRect geometry) {
    label->setText(text);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setGeometry(geometry);
    return label;
}

QLabel* makeLabel(QWidget* window, const QString& name, const QString& text, QRect geometry) {
    return placeLabel(new QLabel(window), name, text, geometry);
}

// A single-line border round centred text, as on the sign labels and the row count.
void frameLabel(QLabel* label) {
    label->setFrameStyle(QFrame::Box | QFrame::Plain);
    label->setLineWidth(1);
    label->setAlignment(Qt::AlignCenter);
}

QScrollBar* placeScrollBar(QScrollBar* bar, const QString& name, int minimum, int maximum,
                           QRect geometry) {
    bar->setObjectName(name);
    bar->setGeometry(geometry);
    bar->setRange(minimum, maximum);
    bar->setValue(minimum);
    bar->setSingleStep(1);
    bar->setPageStep(1);
    // QScrollBar inverts its arrow keys by default; the right arrow must move to the right.
    bar->setInvertedControls(false);
    // A scroll bar takes no focus by default; these are set from the keyboard as well.
    bar->setFocusPolicy(Qt::StrongFocus);
    return bar;
}

QScrollBar* makeScrollBar(QWidget* window, const QString& name, int minimum, int maximum,
                          QRect geometry) {
    return placeScrollBar(new FocusScrollBar(window), name, minimum, maximum, geometry);
}

QCheckBox* makeCheckBox(QWidget* window, const QString& name, QRect geometry) {
    auto* box = new EdgedCheckBox(window);
    box->setObjectName(name);
    box->setGeometry(geometry);
    return box;
}

// Users come from Windows, where Enter presses the button that has the focus, as Space does.
// Held down, Enter presses it once: a repeated key must not start a second run. Its edge is
// drawn as the other controls' are.
class EnterButton : public QPushButton {
public:
    EnterButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {}

protected:
    void paintEvent(QPaintEvent* event) override {
        QPushButton::paintEvent(event);
        drawControlEdge(this);
    }
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) {
            QPushButton::keyPressEvent(event);
            return;
        }
        if (!event->isAutoRepeat())
            click();
        event->accept();
    }
};

QPushButton* makeButton(QWidget* window, const QString& name, const QString& text, QRect geometry) {
    auto* button = new EnterButton(text, window);
    button->setObjectName(name);
    button->setGeometry(geometry);
    // No default button: Enter on any other control must never start a run or a grading.
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

// The lock boxes report 0 unticked, 1 ticked and 2 greyed, whatever Qt's own numbering.
int checkValue(const QCheckBox* box) {
    switch (box->checkState()) {
    case Qt::Unchecked:
        return 0;
    case Qt::Checked:
        return 1;
    case Qt::PartiallyChecked:
        return 2;
    }
    return 0;
}

// Texts that labels only show later: the largest row count, the widest status lines.
using LaterTexts = std::vector<std::pair<const QLabel*, QString>>;

// How far the first caption found too large for its fixed box in this font overflows it:
// its width over the width it has, or 0 when every caption fits. Single lines must fit
// their width, wrapped texts their height; buttons keep room for their bevel. The coverage
// label is left out: the window's font must not shrink for it, and its texts fit the font
// the others give.
double captionOverflow(const QWidget& window, const QFont& font, const LaterTexts& laterTexts) {
    constexpr int ButtonBevel = 12;
    // A wrapped text's height does not grow in step with the font: it only tells that the
    // font must be a step smaller.
    constexpr double WrappedOverflow = 1e-9;
    const QFontMetrics metrics(font);
    const auto widthOverflow = [&metrics](const QString& text, int room) {
        const int width = metrics.horizontalAdvance(text);
        return width > room ? static_cast<double>(width) / std::max(room, 1) : 0.0;
    };
    for (const auto& [label, text] : laterTexts) {
        if (const double over = widthOverflow(text, label->contentsRect().width()); over > 0)
            return over;
    }
    for (const QLabel* label : window.findChildren<QLabel*>()) {
        if (label->objectName() == CoverageName)
            continue;
        const QRect box = label->contentsRect();
        if (label->wordWrap()) {
            const QRect needed = metrics.boundingRect(QRect(0, 0, box.width(), 10000),
                                                      Qt::TextWordWrap, label->text());
            if (needed.height() > box.height())
                return 1 + WrappedOverflow;
        } else if (const double over = widthOverflow(label->text(), box.width()); over > 0) {
            return over;
        }
    }
    for (const QPushButton* button : window.findChildren<QPushButton*>()) {
        if (const double over = widthOverflow(button->text(), button->width() - ButtonBevel);
            over > 0)
            return over;
    }
    return 0;
}

// The layout was drawn for a small 8-point face of Arial's widths; desktop default fonts are
// wider and would cut the captions off. Liberation Sans has those widths: every caption fits
// it at 7.5 points where DejaVu Sans needs 7. Start from the layout's 8 points, scaled as the
// layout is (no box was made for more), and take the size down in half points until every
// caption fits, but never below a size that can still be read. Widths grow in step with the
// size, so each try goes straight to the largest size at which the caption that did not fit
// would: every size measured costs start-up time. Windows has Arial itself, with the same
// widths, where Liberation Sans is not installed; without either the desktop's family fits
// the same way.
QFont fittingFont(const QWidget& window, const LaterTexts& laterTexts, double scale) {
    constexpr double LayoutPointSize = 8.0;
    constexpr double Step = 0.5;
    const double smallestSize = 6.0 * std::min(scale, 1.0);
    QFont font = window.font();
    font.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("Arial"), font.family()});
    font.setPointSizeF(std::max(std::floor(LayoutPointSize * scale / Step) * Step, Step));
    for (double over = captionOverflow(window, font, laterTexts);
         over > 0 && font.pointSizeF() - Step >= smallestSize;
         over = captionOverflow(window, font, laterTexts)) {
        // At least one step, and never past the smallest size on the same half-point steps.
        const double size = font.pointSizeF();
        const double wanted = std::ceil((size - size / over) / Step - 1e-9);
        const double room = std::floor((size - smallestSize) / Step);
        font.setPointSizeF(size - std::clamp(wanted, 1.0, room) * Step);
    }
    return font;
}

std::uint64_t clockSeed() {
    return static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
}

Date today() {
    const QDate date = QDate::currentDate();
    return {date.year(), date.month(), date.day()};
}

// All files go into the folder the program was started from. "." is opened afresh by each
// reading and each save, and names the same folder however long its path is.
std::filesystem::path workingFolder() { return {"."}; }

// As large as the desktop's font asks and the screen the window opens on allows.
double desktopScale() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    // The size the desktop asks for, not the one its pixels round it to; a font given in
    // pixels has only the latter.
    const QFont desktop = QApplication::font();
    const double points =
        desktop.pointSizeF() > 0 ? desktop.pointSizeF() : QFontInfo(desktop).pointSizeF();
    return layoutScale(points, screen != nullptr ? screen->availableGeometry().size() : QSize());
}

QPixmap iconPixmap(const std::uint32_t* pixels, int size) {
    return QPixmap::fromImage(
        QImage(reinterpret_cast<const uchar*>(pixels), size, size, QImage::Format_ARGB32));
}

// The icon at the two sizes docks and title bars ask for most, from the pixels the build
// compiled in.
QIcon quorbelIcon() {
    QIcon icon;
    icon.addPixmap(iconPixmap(WindowIcon32, WindowIcon32Size));
    icon.addPixmap(iconPixmap(WindowIcon64, WindowIcon64Size));
    return icon;
}

} // namespace

MainWindow::MainWindow(QWidget* parent, std::optional<double> scale)
    : QWidget(parent), Tables(std::make_unique<WindowTables>()),
      Scale(scale.value_or(desktopScale())) {
    useQuorbelAccessibility();
    setObjectName(QStringLiteral("Quorbel"));
    setWindowTitle(QStringLiteral("Quorbel version 1.3"));
    setWindowIcon(quorbelIcon());
    setFixedSize(twipsToPixels(WindowWidthTwips, Scale), twipsToPixels(WindowHeightTwips, Scale));
    buildControls();
    setFocusOrder();
    connectEvents();
    Load();
    setFont(fittingFont(*this,
                        {{Label18, QStringLiteral("10000")},
                         {enkelrad, QStringLiteral("X X X X X X X X X X X X X")},
                         {enkelrad, QStringLiteral("Antalet rader 1 - 10000")},
                         {enkelrad, QStringLiteral("Max sex låsta matcher")},
                         {enkelrad, SaveFailedCaption},
                         {enkelrad, SaveUnfinishedCaption}},
                        Scale));
    showFocusFromTheStart(this);
    Command1->setFocus(Qt::OtherFocusReason);
}

MainWindow::~MainWindow() = default;

void MainWindow::buildControls() {
    Label15 = makeLabel(this, QStringLiteral("Label15"),
                        QStringLiteral("Hur många rader ska skapas (1-10000)?"),
                        twipRect(Scale, 120, 120, 3015, 255));
    HScroll14 = makeScrollBar(this, QStringLiteral("HScroll14"), 1, MaxRowCount,
                              twipRect(Scale, 3120, 120, 2415, 255));
    HScroll14->setAccessibleName(QStringLiteral("Antal rader"));
    Label18 =
        makeLabel(this, QStringLiteral("Label18"), QString(), twipRect(Scale, 5640, 120, 495, 255));
    frameLabel(Label18);
    Label16 = makeLabel(this, QStringLiteral("Label16"), QStringLiteral("Ange grundrad nedan"),
                        twipRect(Scale, 120, 480, 1575, 255));
    Label16->setAlignment(Qt::AlignCenter);

    for (int match = 0; match < MatchCount; ++match) {
        const int top = 720 + 360 * match;
        const int number = match + 1;
        HScroll[match] =
            placeScrollBar(new SignSelector(this), QStringLiteral("HScroll%1").arg(number), 0, 2,
                           twipRect(Scale, 120, top, 1335, 255));
        HScroll[match]->setAccessibleName(QStringLiteral("Tecken match %1").arg(number));
        Label[match] =
            placeLabel(new SignLabel(HScroll[match], this), QStringLiteral("Label%1").arg(number),
                       QString(), twipRect(Scale, 1560, top, 255, 255));
        frameLabel(Label[match]);
        Check[match] = makeCheckBox(this, QStringLiteral("Check%1").arg(number),
                                    twipRect(Scale, 1920, top, 255, 255));
        Check[match]->setAccessibleName(QStringLiteral("Lås match %1").arg(number));
    }
    buildPercentGrid(Grid, this, Scale);

    Label17 = makeLabel(this, QStringLiteral("Label17"),
                        QStringLiteral("Styra tecken genom att välja procentuella fördelningen av "
                                       "tecken för respektive match"),
                        twipRect(Scale, 4080, 720, 1455, 1215));
    Label17->setWordWrap(true);
    Label17->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Check14 = makeCheckBox(this, QStringLiteral("Check14"), twipRect(Scale, 5760, 720, 375, 255));
    Check14->setAccessibleName(QStringLiteral("Styr tecken med procent"));
    placePercentBoxes(Grid, Label17, Check14);
    Label19 = makeLabel(
        this, QStringLiteral("Label19"),
        QStringLiteral("Till vänster kan välja dina 13 tecken. Du kan låsa vissa matcher genom att "
                       "markera till höger om tecknet. Raderna skapas alltid utifrån att rätt rad "
                       "ska ge sex rätt mot grundraden. "),
        twipRect(Scale, 4080, 2040, 1935, 1575));
    Label19->setWordWrap(true);
    Label19->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // In the free space under Label19: how much of the premise the rows asked for cover.
    Coverage = makeLabel(this, CoverageName, QString(), twipRect(Scale, 4080, 3660, 1935, 495));
    Coverage->setWordWrap(true);
    Coverage->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    Command1 = makeButton(this, QStringLiteral("Command1"), QStringLiteral("Starta uträkning"),
                          twipRect(Scale, 3960, 4200, 2175, 375));
    Command3 = makeButton(this, QStringLiteral("Command3"), QStringLiteral("Rätta"),
                          twipRect(Scale, 3960, 4560, 2175, 375));
    Command4 = makeButton(this, QStringLiteral("Command4"),
                          QStringLiteral("Verifiera att alla rader unika"),
                          twipRect(Scale, 3960, 4920, 2175, 375));
    Command4->hide();
    Label14 =
        makeLabel(this, QStringLiteral("Label14"), QStringLiteral("Raderna skapade. Grundraden:"),
                  twipRect(Scale, 120, 5400, 2295, 255));
    Label14->hide();
    enkelrad = makeLabel(this, QStringLiteral("enkelrad"), QString(),
                         twipRect(Scale, 2520, 5400, 2415, 255));
    enkelrad->hide();
    Command2 = makeButton(this, QStringLiteral("Command2"), QStringLiteral("Avsluta"),
                          twipRect(Scale, 120, 5760, 6015, 615));
    Announce = new Announcer(this);
}

void MainWindow::setFocusOrder() {
    std::vector<QWidget*> order;
    order.push_back(Command1);
    order.insert(order.end(), HScroll.begin(), HScroll.end());
    order.push_back(Command2);
    order.push_back(HScroll14);
    order.insert(order.end(), Check.begin(), Check.end());
    order.push_back(Check14); // the percentage boxes come here once they are made
    order.push_back(Command3);
    order.push_back(Command4);
    for (std::size_t i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);
}

void MainWindow::connectEvents() {
    for (int match = 0; match < MatchCount; ++match) {
        connect(HScroll[match], &QScrollBar::valueChanged, this,
                [this, match] { HScroll_Change(match); });
    }
    connect(HScroll14, &QScrollBar::valueChanged, this, [this] { HScroll14_Change(); });
    connect(HScroll14, &QScrollBar::valueChanged, this, [this] { showCoverage(); });
    for (QCheckBox* box : Check)
        connect(box, &QCheckBox::stateChanged, this, [this] { showCoverage(); });
    // toggled, not clicked: the grid follows the box however its state changes.
    connect(Check14, &QCheckBox::toggled, this, [this] { Check14_Click(); });
    connect(Command1, &QPushButton::clicked, this, [this] { Command1_Click(); });
    connect(Command2, &QPushButton::clicked, this, [this] { Command2_Click(); });
    connect(Command3, &QPushButton::clicked, this, [this] { Command3_Click(); });
    connect(Command4, &QPushButton::clicked, this, [this] { Command4_Click(); });
}

// Start-up defaults. The selectors stay at 0 and the slider at 1, so no Change runs.
void MainWindow::Load() {
    Tables->PercentThresholds = StartPercentThresholds;
    for (int match = 0; match < MatchCount; ++match) {
        Label[match]->setText(QStringLiteral("1"));
        Tables->BaseRow[match] = Sign::One;
    }
    Label18->setText(QStringLiteral("1"));
    for (QCheckBox* box : Check)
        box->setChecked(false);
    Check14->setChecked(false);
    writeDefaultGridTexts(Grid);
    showCoverage();
}

// The first run after start must be as quick as the later ones, so what it would touch
// first is touched here, once the window stands drawn and waits for the user, who takes far
// longer to reach the button than this takes. Nothing the user sees changes, no file is
// written, and no table a run reads changes.
void MainWindow::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    if (WarmUp != WarmUpState::Waiting)
        return;
    WarmUp = WarmUpState::Queued;
    QTimer::singleShot(0, this, [this] { warmUp(); });
}

void MainWindow::warmUp() {
    if (WarmUp != WarmUpState::Queued)
        return;
    warmUpRun(*Tables);
    // The style's polish of what a run shows for the first time; it is done once, on show.
    Label14->ensurePolished();
    enkelrad->ensurePolished();
    Command4->ensurePolished();
    // The first reading of the date loads the time zone.
    (void)today();
    WarmUp = WarmUpState::Done;
}

void MainWindow::showCoverage() {
    // Heard after the slider's own count, or the lock box's tick.
    if (showCoverage(HScroll14->value()) && isVisible())
        Announce->announce(Coverage->accessibleName());
}

bool MainWindow::showCoverage(int rowCount) {
    const auto locks = std::count_if(Check.begin(), Check.end(),
                                     [](const QCheckBox* box) { return checkValue(box) == 1; });
    const CoverageText text = coverageText(rowCount, static_cast<int>(locks));
    const QString before = Coverage->text();
    Coverage->setText(text.Second.empty() ? qText(text.First)
                                          : qText(text.First + '\n' + text.Second));
    // A screen reader reads the figure as the name, in one line as the eye takes it in.
    Coverage->setAccessibleName(text.Second.empty() ? qText(text.First)
                                                    : qText(text.First + ' ' + text.Second));
    return Coverage->text() != before;
}

void MainWindow::HScroll_Change(int match) {
    const int value = HScroll[match]->value();
    static constexpr std::array<Sign, 3> Signs{Sign::One, Sign::X, Sign::Two};
    Label[match]->setText(QString(QChar::fromLatin1(signLetter(Signs[value]))));
    Tables->BaseRow[match] = Signs[value];
    if (!Check14->isChecked())
        followSign(Grid, match, value);
}

void MainWindow::HScroll14_Change() { Label18->setText(QString::number(HScroll14->value())); }

void MainWindow::Check14_Click() { showPercentGrid(Grid, Check14->isChecked()); }

RunSettings MainWindow::readSettings() const {
    RunSettings settings;
    for (int match = 0; match < MatchCount; ++match) {
        settings.BaseRow[match] = Label[match]->text().toStdString();
        settings.LockTable[match] = checkValue(Check[match]);
    }
    for (int box = 0; box < PercentBoxCount; ++box)
        settings.PercentTable[box] = percentText(Grid, box).toStdString();
    settings.RowCount = HScroll14->value();
    settings.PercentMode = Check14->isChecked();
    return settings;
}

void MainWindow::Command1_Click() {
    if (WarmUp != WarmUpState::Done)
        WarmUp = WarmUpState::Skipped;
    const RunSettings settings = readSettings();
    Command4->show();
    const RunResult result = startRun(settings, *Tables, FixedSeed.value_or(clockSeed()));
    if (result.End == RunEnd::Refused) {
        showMessage(this, result.FaultMessage);
        enkelrad->show();
        enkelrad->setText(qText(result.FaultCaption));
        return;
    }
    Label14->show();
    enkelrad->show();
    enkelrad->setText(qText(result.SingleRowText));
    if (result.End == RunEnd::CutShort)
        showMessage(this, result.CutShortMessage);
    if (auto fault = writeRunFiles(workingFolder(), today(), *Tables, result)) {
        showMessage(this, fault->Message);
        // The window says the rows were made only while the whole new set is in place.
        if (fault->Kind != FileFaultKind::SaveUnconfirmed) {
            Label14->hide();
            enkelrad->setText(fault->Kind == FileFaultKind::SaveUnfinished ? SaveUnfinishedCaption
                                                                           : SaveFailedCaption);
            return;
        }
        // The new set is in place; only the disk's confirmation of it failed.
    }
    // What the rows in the folder cover, which a run cut short leaves below what was asked
    // for; the next move of the slider or a lock shows the request again.
    const bool coverageChanged = showCoverage(result.acceptedRowCount());
    // The focus stays on the button, so a screen reader is told what the eye sees appear.
    QString done = Label14->text() + ' ' + enkelrad->text();
    if (coverageChanged)
        done += ' ' + Coverage->accessibleName();
    Announce->announce(done);
}

// Nothing is asked and nothing is written; closing the last window ends the program.
void MainWindow::Command2_Click() { close(); }

void MainWindow::Command3_Click() {
    const std::filesystem::path folder = workingFolder();
    const RowsReading reading = readRowsFile(folder, Tables->LoadedRows);
    if (reading.Fault) {
        showMessage(this, reading.Fault->Message);
        return;
    }
    const std::string correctRow = askText(this, CorrectRowTitle, CorrectRowPrompt);
    // The result file grades the rows read only while they are still the folder's.
    const GradingResult result =
        gradeRows(correctRow, Tables->LoadedRows, reading.RowCount, Tables->RightCounts, folder,
                  today(), reading.Stamp ? &*reading.Stamp : nullptr);
    showMessage(this, result.Message);
}

void MainWindow::Command4_Click() {
    const RowsReading reading = readRowsFile(workingFolder(), Tables->LoadedRows);
    if (reading.Fault) {
        showMessage(this, reading.Fault->Message);
        return;
    }
    showMessage(this,
                duplicateCheckMessage(findDuplicateRow(Tables->LoadedRows, reading.RowCount)));
}

} // namespace quorbel
