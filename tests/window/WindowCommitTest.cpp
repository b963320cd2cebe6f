// Faults after the commit point, met through the window: the window says the rows were made
// only while the whole new set is in place, and "Rätta" waits until it is.
#include "WindowTestSupport.h"
#include "WrappedCalls.h"

#include <gmock/gmock.h>

#include <cerrno>

namespace quorbel::test {
namespace {

using ::testing::ElementsAre;
using ::testing::StartsWith;

const std::string BaseRow = "1 1 1 1 1 1 1 1 1 1 1 1 1";
const std::string CorrectRowAsked = "Ange rätt rad Exempel/ 111xxx2221111";
const std::string GradedStart = "Har läst in filen Quorbel_ratta.txt samt rättat klart";

class WindowCommitTest : public WindowTest {
protected:
    void TearDown() override {
        setCallFaults({});
        WindowTest::TearDown();
    }
};

TEST_F(WindowCommitTest, AFileNotYetInPlaceHidesTheRowsAndStopsRattaUntilItIs) {
    setValue("HScroll14", 300);
    setCallFaults({failing(Call::Rename, 3, 0, EPERM)});
    click("Command1");
    ASSERT_THAT(shownTexts(),
                ElementsAre("De nya raderna är sparade, men filen Quorbel_rapport_" + todayText() +
                            ".txt kunde inte ersättas ännu: åtkomst nekad. Quorbel gör klart "
                            "sparningen vid nästa Starta uträkning, Rätta eller Verifiera, när "
                            "felet är åtgärdat; till dess rättas inga rader."));
    EXPECT_TRUE(control("Label14")->isHidden());
    EXPECT_EQ(shownValue(control("enkelrad")), "Sparningen ej klar");

    // While the report cannot be put in place, nothing is asked and nothing is graded.
    Script.Shown.clear();
    Script.Answers.push_back("1111111111111");
    click("Command3");
    ASSERT_THAT(shownTexts(),
                ElementsAre("Den förra sparningen är inte klar: filen Quorbel_rapport_" +
                            todayText() +
                            ".txt kunde inte ersättas: åtkomst nekad. Åtgärda felet och försök "
                            "igen; till dess rättas inga rader."));

    // Once it can, the next press finishes the set first and grades its rows.
    setCallFaults({});
    Script.Shown.clear();
    click("Command3");
    EXPECT_THAT(shownTexts(), ElementsAre(CorrectRowAsked, StartsWith(GradedStart)));
    EXPECT_THAT(folderEntries(),
                ElementsAre("Quorbel_" + todayText() + ".txt",
                            "Quorbel_antal_ratt_" + todayText() + ".txt",
                            "Quorbel_rapport_" + todayText() + ".txt", "Quorbel_ratta.txt"));
}

TEST_F(WindowCommitTest, AnUnconfirmedSetInPlaceKeepsTheRowsShown) {
    setCallFaults({failing(Call::Sync, 1, 0, EIO, true)});
    click("Command1");
    ASSERT_THAT(shownTexts(),
                ElementsAre("De nya raderna är sparade och på plats, men disken rapporterade ett "
                            "fel när filen Quorbel_ratta.txt skulle bekräftas: läs- eller "
                            "skrivfel på enheten."));
    EXPECT_FALSE(control("Label14")->isHidden());
    EXPECT_EQ(shownValue(control("enkelrad")), BaseRow);
    EXPECT_EQ(fileBytes("Quorbel_ratta.txt").substr(0, 3), "1\r\n");
}

} // namespace
} // namespace quorbel::test
