#include "files/SubmissionFile.h"
#include "model/WindowTables.h"

#include "JunkAfterLetters.h"

#include <gtest/gtest.h>

namespace quorbel {
namespace {

TEST(SubmissionFile, IsNamedAfterTheDay) {
    EXPECT_EQ(submissionFileName(Date{2026, 12, 21}), "Quorbel_12-21-2026.txt");
    EXPECT_EQ(submissionFileName(Date{2027, 3, 5}), "Quorbel_03-05-2027.txt");
}

TEST(SubmissionFileContent, IsTheHeaderThenOneCommaLinePerRow) {
    RowSignTable rows;
    rows[0].assign("1X2112X1XX121");
    rows[1].assign("X12X1XX2121X1");
    rows[2].assign("21X1X1221X2X2");
    rows[3].assign("not written!!");
    EXPECT_EQ(submissionFileContent(rows, 2), "Stryktipset,Dubbelvinsten=Nej,Antal=3\r\n"
                                              "E,1,X,2,1,1,2,X,1,X,X,1,2,1\r\n"
                                              "E,X,1,2,X,1,X,X,2,1,2,1,X,1\r\n"
                                              "E,2,1,X,1,X,1,2,2,1,X,2,X,2\r\n");
    EXPECT_EQ(submissionFileContent(rows, 0), "Stryktipset,Dubbelvinsten=Nej,Antal=1\r\n"
                                              "E,1,X,2,1,1,2,X,1,X,X,1,2,1\r\n");
}

// A slot holds three bytes after the row's letters; whatever lies there stays out of the file.
TEST(SubmissionFileContent, TheSlotsSlackNeverReachesTheFile) {
    const RowSignTable rows = test::slotsWithJunkAfterLetters();
    EXPECT_EQ(submissionFileContent(rows, 1), "Stryktipset,Dubbelvinsten=Nej,Antal=2\r\n"
                                              "E,2,2,2,2,2,2,2,2,2,2,2,2,X\r\n"
                                              "E,1,X,2,1,X,2,1,X,2,1,X,2,1\r\n");
}

TEST(SubmissionFileContent, TenThousandRowsCarryTheirCount) {
    RowSignTable rows;
    for (RowSignText& row : rows)
        row.assign("1111111111111");
    std::string content = submissionFileContent(rows, MaxRowCount - 1);
    const std::string header = "Stryktipset,Dubbelvinsten=Nej,Antal=10000\r\n";
    EXPECT_EQ(content.substr(0, header.size()), header);
    EXPECT_EQ(content.size(), header.size() + 29u * MaxRowCount);
    EXPECT_EQ(std::count(content.begin(), content.end(), '\n'), MaxRowCount + 1);
}

} // namespace
} // namespace quorbel
