/*
 * Checks that a status line is shortened to a given width by dropping whole fields from the end,
 * and that a stream which is not a terminal reports width 0.
 */
#include "progress_line.h"

#include <gtest/gtest.h>

namespace rv::batch {
namespace {

TEST(ProgressLine, FieldsAreDroppedFromTheRightToFitTheWidth) {
    const std::vector<std::string> fields = {"step 10/100", "10.0%", "left 0:00:05", "t 1.0e-01 s"};
    struct Case {
        int width;
        std::string line;
    };
    // Fields are joined by two spaces: 11 + 2 + 5 = 18 columns for two, 18 + 2 + 12 = 32 for
    // three, 32 + 2 + 11 = 45 for all four.
    const Case cases[] = {
        {200, "step 10/100  10.0%  left 0:00:05  t 1.0e-01 s"},
        {45, "step 10/100  10.0%  left 0:00:05  t 1.0e-01 s"},  // exactly
        {44, "step 10/100  10.0%  left 0:00:05"},
        {18, "step 10/100  10.0%"},
        {17, "step 10/100"},
        {5, "step "},  // the first field alone is cut to the width
        {0, ""},
    };
    for (const Case& c : cases) {
        const std::string line = fitFields(fields, c.width);
        EXPECT_EQ(line, c.line) << c.width;
        EXPECT_LE(static_cast<int>(line.size()), std::max(c.width, 0));
    }
}

TEST(ProgressLine, AStreamThatIsNoTerminalHasNoWidth) {
    // A temporary file is a regular file, never a terminal, so the result does not depend on where
    // the tests run.
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(terminalColumns(file), 0);
    std::fclose(file);
}

}  // namespace
}  // namespace rv::batch
