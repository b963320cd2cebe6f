/*
 * Checks the window's real modal boxes while they are open. A click opens a box and does not
 * return until it is closed, so a timer firing in the meantime finds the box, and a handler copies
 * what it shows into a SeenBox and answers it. The expectations run on those copies once the click
 * has returned. Handlers are used up in the order given, which must be the order the boxes open
 * in.
 */
#include "WindowTestSupport.h"

#include <QInputDialog>
#include <QMessageBox>
#include <QTimer>

#include <gmock/gmock.h>

#include <functional>

namespace quorbel::test {
namespace {

using testing::ElementsAre;
using testing::StartsWith;
using testing::UnorderedElementsAre;

// Answers the real modal boxes from a timer, one handler per box in turn; each handler must
// close its box. A box nobody expected is closed too, and counted.
class ModalAnswerer {
public:
    using Handler = std::function<void(QWidget*)>;

    // Construct this before the click that opens a box, since nothing after the click runs while
    // the box waits. The timer repeats, so one answerer serves boxes that follow each other.
    explicit ModalAnswerer(std::vector<Handler> handlers) : Handlers(std::move(handlers)) {
        QObject::connect(&Timer, &QTimer::timeout, [this] { answer(); });
        Timer.start(10);
    }

    std::size_t Answered = 0;
    std::size_t Unexpected = 0;

private:
    void answer() {
        // No box is open yet, or one has just closed: the next tick looks again.
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr)
            return;
        if (Answered < Handlers.size()) {
            // With two handlers, the first box gets Handlers[0], the second Handlers[1], and a
            // third is counted as unexpected.
            Handlers[Answered++](modal);
        } else {
            ++Unexpected;
        }
        if (modal->isVisible()) // a handler that forgot, or no handler at all
            modal->close();
    }

    std::vector<Handler> Handlers;
    QTimer Timer;
};

// Copies, because the box may be gone when the expectations run. The handlers name the members
// they fill, which C++ wants in the order declared here; those left out keep their defaults.
struct SeenBox {
    std::string Kind{};
    std::string Title{};
    std::string Text{};
    std::string Field{};
    bool Modal = false;
    std::vector<std::string> Buttons{};
    bool PlainOkOnly = false; // no icon and the one OK button
    bool RowsFileThere = false;
    std::string OkDescription{}; // what a screen reader reads with the focused OK button
};

// Call it while the box is showing, as the children of a hidden box do not count as visible. The
// order is that of the object tree, not of the screen.
std::vector<std::string> buttonTexts(const QWidget* box) {
    std::vector<std::string> texts;
    for (const QAbstractButton* button : box->findChildren<QAbstractButton*>()) {
        if (button->isVisible())
            texts.push_back(button->text().toStdString());
    }
    return texts;
}

class RealDialogTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        useDialogScript(nullptr);
    }

    // The handler keeps a reference to seen, so seen must outlive the answerer. For another kind
    // of box it records that and returns, and answer() closes the box.
    ModalAnswerer::Handler pressOk(std::vector<SeenBox>& seen) {
        return [this, &seen](QWidget* widget) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (box == nullptr) {
                seen.push_back({.Kind = "not a message box"});
                return;
            }
            const auto buttons = box->buttons();
            // Recorded before the click, so RowsFileThere tells whether the file existed while the
            // message was still open.
            seen.push_back({.Kind = "message",
                            .Title = box->windowTitle().toStdString(),
                            .Text = box->text().toStdString(),
                            .Modal = box->isModal(),
                            .Buttons = buttonTexts(box),
                            .PlainOkOnly = box->icon() == QMessageBox::NoIcon &&
                                           buttons.size() == 1 &&
                                           box->standardButton(buttons[0]) == QMessageBox::Ok,
                            .RowsFileThere = std::filesystem::exists(Folder / "Quorbel_ratta.txt"),
                            .OkDescription = buttons[0]->accessibleDescription().toStdString()});
            buttons[0]->click();
        };
    }

    // No text cancels the box, whereas an empty text would be accepted as an answer. Field is read
    // before the text is set, so it holds what the box opened with.
    ModalAnswerer::Handler type(std::vector<SeenBox>& seen, std::optional<std::string> text) {
        return [&seen, text](QWidget* widget) {
            auto* box = qobject_cast<QInputDialog*>(widget);
            if (box == nullptr) {
                seen.push_back({.Kind = "not an input box"});
                return;
            }
            seen.push_back({.Kind = "input",
                            .Title = box->windowTitle().toStdString(),
                            .Text = box->labelText().toStdString(),
                            .Field = box->textValue().toStdString(),
                            .Modal = box->isModal(),
                            .Buttons = buttonTexts(box)});
            if (text) {
                box->setTextValue(QString::fromStdString(*text));
                box->accept();
            } else {
                box->reject();
            }
        };
    }
};

TEST_F(RealDialogTest, CutShortMessageIsAPlainModalBoxShownBeforeAnyFileIsWritten) {
    for (int match = 1; match <= 6; ++match)
        tick("Check" + std::to_string(match));
    // Six locked matches leave 128 rows, so 129 is the smallest request that must be cut short.
    setValue("HScroll14", 129);
    std::vector<SeenBox> seen;
    ModalAnswerer answerer({pressOk(seen)});
    click("Command1");

    ASSERT_EQ(seen.size(), 1U);
    EXPECT_EQ(seen[0].Kind, "message");
    EXPECT_EQ(seen[0].Title, ""); // the toolkit shows the application's name
    EXPECT_THAT(seen[0].Text, StartsWith("Vi klarar inte av att skapa fler nya rader"));
    EXPECT_TRUE(seen[0].Modal);
    EXPECT_TRUE(seen[0].PlainOkOnly);
    EXPECT_THAT(seen[0].Buttons, ElementsAre("OK"));
    EXPECT_FALSE(seen[0].RowsFileThere);
    EXPECT_EQ(seen[0].OkDescription, seen[0].Text);
    // The click has returned by now: the file missing behind the open box was written after it
    // closed.
    EXPECT_TRUE(std::filesystem::exists(Folder / "Quorbel_ratta.txt"));
    EXPECT_EQ(answerer.Unexpected, 0U);
}

struct RealGradingCase {
    std::string Name;
    std::optional<std::string> Typed;
    std::string Message;
};

class RealGradingTest : public RealDialogTest,
                        public testing::WithParamInterface<RealGradingCase> {};

TEST_P(RealGradingTest, InputBoxStartsEmptyAndItsAnswerIsGraded) {
    // A count, then the rows, each line ended by CRLF. The rows differ in their first and third
    // signs, so typing the second one gives 13 right there and 11 for the first.
    writeFile("Quorbel_ratta.txt", "2\r\n1X21X211X2X12\r\n2X11X211X2X12\r\n");
    std::vector<SeenBox> seen;
    // Cancelling brings up a message too, so both cases need two handlers.
    ModalAnswerer answerer({type(seen, GetParam().Typed), pressOk(seen)});
    click("Command3");

    ASSERT_EQ(seen.size(), 2U);
    EXPECT_EQ(seen[0].Kind, "input");
    EXPECT_EQ(seen[0].Title, "Mata in rätt rad");
    EXPECT_EQ(seen[0].Text, "Ange rätt rad Exempel/ 111xxx2221111");
    EXPECT_EQ(seen[0].Field, "");
    EXPECT_TRUE(seen[0].Modal);
    // Swedish whatever the system's language: the toolkit would say "Cancel".
    EXPECT_THAT(seen[0].Buttons, UnorderedElementsAre("OK", "Avbryt"));
    EXPECT_EQ(seen[1].Kind, "message");
    EXPECT_EQ(seen[1].Text, GetParam().Message);
    EXPECT_EQ(seen[1].OkDescription, GetParam().Message);
    EXPECT_TRUE(seen[1].PlainOkOnly);
    EXPECT_THAT(seen[1].Buttons, ElementsAre("OK"));
    EXPECT_EQ(answerer.Unexpected, 0U);
}

// The whole message is compared, so <datum> is expected literally, not as a date.
INSTANTIATE_TEST_SUITE_P(
    Answers, RealGradingTest,
    testing::Values(RealGradingCase{"Cancel", std::nullopt, "Ej rätt antal tecken, fel inmatning!"},
                    RealGradingCase{"StoredRow", "2X11X211X2X12",
                                    "Har läst in filen Quorbel_ratta.txt samt rättat klart och "
                                    "skapat en fil som heter Quorbel_antal_ratt_<datum>.txt och "
                                    "bästa rad/erna gav dig  13 rätt!!!! Grattis!!!!"}),
    [](const auto& info) { return info.param.Name; });

} // namespace
} // namespace quorbel::test
