/*
 * Checks the one-line progress text and the size and time-left forms it is made of. The fixed
 * parts, from percentage to file count, are kept whole, and only the file name is shortened or
 * dropped to meet the width. Parts with nothing to say, such as a zero speed, are left out.
 */
#include "ui/progress_line.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct SizeCase {
    std::uint64_t bytes;
    const char* expected;
};

TEST(FormatSizeTest, UsesThePageForms) {
    // The unit is chosen from the byte count before rounding, so one byte under 1 Go reads "1024.0
    // Mo". 52428 is just under 0.05 Mo (52428.8 bytes) and rounds down to 0.0.
    const SizeCase cases[] = {
        {0, "0.0 Mo"},
        {1572864, "1.5 Mo"},
        {52428, "0.0 Mo"},
        {1024ULL * 1024 * 1024 - 1, "1024.0 Mo"},
        {1024ULL * 1024 * 1024, "1.00 Go"},
        {1610612736, "1.50 Go"},
        {3221225472ULL, "3.00 Go"},
    };
    for (const SizeCase& c : cases) EXPECT_EQ(formatSize(c.bytes), c.expected) << c.bytes;
}

struct LineCase {
    const char* name;
    ProgressRecord record;
    // The most characters wanted; 0 sets no limit.
    std::size_t width;
    std::string expected;
};

class ProgressLineCases : public ::testing::TestWithParam<LineCase> {};

TEST_P(ProgressLineCases, Format) { EXPECT_EQ(progressLine(GetParam().record, GetParam().width), GetParam().expected); }

// In the cut case the fixed part takes 19 characters and the gap 2, so a width of 30 leaves 9:
// three dots and the name's last six characters. With width 40 and a fixed part of 35, only 3 are
// left and the name is dropped.
const LineCase kLineCases[] = {
    {"Full",
     {50, 1610612736, 3221225472ULL, 2097152, "Client\\Data\\a.res", 12, 500},
     0,
     "50%  1.50 Go / 3.00 Go  2.0 Mo/s  12 / 500 fichiers  Client/Data/a.res"},
    {"NoSpeedNoCountNoFile", {0, 0, 0, 0, "", 0, 0}, 0, "0%  0.0 Mo / 0.0 Mo"},
    {"CountNeedsBothNumbers", {10, 0, 1048576, 0, "", 0, 9}, 0, "10%  0.0 Mo / 1.0 Mo"},
    {"NoRoomLeftForTheFile", {1, 0, 0, 0, "dir/sub/file.bin", 1, 2}, 40, "1%  0.0 Mo / 0.0 Mo  1 / 2 fichiers"},
    {"FileFitsUnchanged", {1, 0, 0, 0, "a.bin", 1, 2}, 80, "1%  0.0 Mo / 0.0 Mo  1 / 2 fichiers  a.bin"},
    {"TimeLeftBesideTheSpeed",
     {50, 1610612736, 3221225472ULL, 2097152, "a.res", 12, 500, 80},
     0,
     "50%  1.50 Go / 3.00 Go  2.0 Mo/s  1 min 20 s restantes  12 / 500 fichiers  a.res"},
    {"TimeLeftIsNeverCut",
     {50, 0, 0, 2097152, "dir/sub/file.bin", 0, 0, 5},
     40,
     "50%  0.0 Mo / 0.0 Mo  2.0 Mo/s  5 s restantes"},
    {"FileCutToWidth", {1, 0, 0, 0, "dir/sub/file.bin", 0, 0}, 30, "1%  0.0 Mo / 0.0 Mo  ...le.bin"},
};

INSTANTIATE_TEST_SUITE_P(Records, ProgressLineCases, ::testing::ValuesIn(kLineCases),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(FormatTimeLeftTest, SecondsMinutesHours) {
    // Negative means unknown and gives no text. From an hour on, seconds are rounded up to whole
    // minutes: 7141 s becomes 120 min, shown as "2 h" without a zero minute part.
    const struct {
        std::int64_t seconds;
        const char* expected;
    } cases[] = {
        {-1, ""},
        {0, "0 s restantes"},
        {1, "1 s restante"},  // one unit alone is singular
        {2, "2 s restantes"},
        {59, "59 s restantes"},
        {60, "1 min restante"},
        {61, "1 min 1 s restantes"},
        {80, "1 min 20 s restantes"},
        {3599, "59 min 59 s restantes"},
        {3600, "1 h restante"},
        {3601, "1 h 1 min restantes"},  // rounded up: never less than what is left
        {7500, "2 h 5 min restantes"},
        {7141, "2 h restantes"},
    };
    for (const auto& c : cases) EXPECT_EQ(formatTimeLeft(c.seconds), c.expected) << c.seconds;
}

TEST(ProgressLineTest, NeverWiderThanAsked) {
    const ProgressRecord record{7, 123456789, 987654321, 4567890, std::string(300, 'x'), 3, 9};
    // The fixed part here is 49 characters, so 20 and 45 are too narrow even for that, while the
    // others leave some room for the name.
    for (std::size_t width : {20u, 45u, 60u, 61u, 80u, 200u}) {
        const std::string line = progressLine(record, width);
        const std::string fixed = progressLine(ProgressRecord{7, 123456789, 987654321, 4567890, "", 3, 9});
        // The fixed part may exceed the width, so the bound is the larger of the two.
        EXPECT_LE(line.size(), std::max(width, fixed.size())) << width;
        EXPECT_EQ(line.compare(0, fixed.size(), fixed), 0) << width;
    }
}

}  // namespace
