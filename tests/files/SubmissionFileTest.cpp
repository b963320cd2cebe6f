/*
 * Checks the submission text byte by byte: a header with the row count, then one line per row with
 * its signs split by commas.
 */
#include "files/SubmissionFile.h"
#include "model/WindowTables.h"

#include <gtest/gtest.h>

namespace quorbel {
namespace {

TEST(SubmissionFileContent, IsTheHeaderThenOneCommaLinePerRow) {
    RowSignTable rows;
    rows[0].assign("1X2112X1XX121");
    rows[1].assign("X12X1XX2121X1");
    rows[2].assign("21X1X1221X2X2");
    // The second argument is the last row's index, so 2 gives Antal=3 and this fourth row must
    // stay out.
    rows[3].assign("not written!!");
    EXPECT_EQ(submissionFileContent(rows, 2), "Stryktipset,Dubbelvinsten=Nej,Antal=3\r\n"
                                              "E,1,X,2,1,1,2,X,1,X,X,1,2,1\r\n"
                                              "E,X,1,2,X,1,X,X,2,1,2,1,X,1\r\n"
                                              "E,2,1,X,1,X,1,2,2,1,X,2,X,2\r\n");
    EXPECT_EQ(submissionFileContent(rows, 0), "Stryktipset,Dubbelvinsten=Nej,Antal=1\r\n"
                                              "E,1,X,2,1,1,2,X,1,X,X,1,2,1\r\n");
}

} // namespace
} // namespace quorbel
