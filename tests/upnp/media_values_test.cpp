/*
 * Checks the conversions between the text that media servers and renderers send and the numbers a
 * player works with: clock text to seconds, seconds to display text, and track text to a sort
 * value. Each conversion has a table of rows, and each row runs as a test of its own through an
 * empty fixture class that only ties the row type to the test body. Unreadable input is expected
 * to give a plain value, not an error: 0 seconds, or 999999 for a track. One further test chains
 * the two time conversions.
 */
#include "upnp/media_values.h"

#include <gtest/gtest.h>

namespace {

using upnp::numeric_track_number;
using upnp::seconds_to_time;
using upnp::time_to_seconds;

struct TimeCase {
    const char* text;
    std::int64_t seconds;
};

class TimeToSeconds : public testing::TestWithParam<TimeCase> {};

TEST_P(TimeToSeconds, ReadsTimeText) {
    // The quotes in the message make empty text and outer spaces visible when a row fails.
    EXPECT_EQ(time_to_seconds(GetParam().text), GetParam().seconds)
        << '"' << GetParam().text << '"';
}

// Three fields are needed, and a fourth is ignored. Minutes and seconds may pass 59: "0:75:00" is
// 75 * 60 = 4500. The fraction is cut toward zero after the fields are summed: "0:01:-0.5" is 60 -
// 0.5 = 59.5 and gives 59, where cutting the seconds field first would give 60.
INSTANTIATE_TEST_SUITE_P(
    Table, TimeToSeconds,
    testing::Values(TimeCase{"", 0}, TimeCase{"NOT_IMPLEMENTED", 0}, TimeCase{"not_implemented", 0},
                    TimeCase{"0:03:15", 195}, TimeCase{"00:03:15.000", 195},
                    TimeCase{"0:03:15.999", 195}, TimeCase{"1:02:03", 3723},
                    TimeCase{"1:02:03.500", 3723}, TimeCase{"10:00:00", 36000},
                    TimeCase{"0:75:00", 4500}, TimeCase{"0:00:90", 90}, TimeCase{"0:0:0", 0},
                    TimeCase{"3:15", 0}, TimeCase{"195", 0}, TimeCase{"1:02:03:04", 3723},
                    TimeCase{"1.5:00:00", 0}, TimeCase{"0:03:xx", 0}, TimeCase{"-1:00:00", -3600},
                    TimeCase{"0:00:-1.5", -1},
                    // white space around the text and around each field
                    TimeCase{" 0:03:15 ", 195}, TimeCase{"0 : 03 : 15", 195},
                    // the forms of the seconds field
                    TimeCase{"0:00:5.", 5}, TimeCase{"0:00:.5", 0}, TimeCase{"0:01:-0.5", 59},
                    TimeCase{"+0:+01:+05", 65}, TimeCase{"0:00:.", 0}, TimeCase{"0:00:5.2.1", 0},
                    TimeCase{"0::5", 0}, TimeCase{"0:00:nan", 0}, TimeCase{"0:00:1e3", 0},
                    // absurd sizes do not wrap around
                    TimeCase{"99999999999999999999:00:00", 0}));

struct FormatCase {
    std::int64_t seconds;
    const char* text;
};

class SecondsToTime : public testing::TestWithParam<FormatCase> {};

TEST_P(SecondsToTime, WritesDisplayForm) {
    EXPECT_EQ(seconds_to_time(GetParam().seconds), GetParam().text);
}

// The hour field appears from 3600 on, and only then are minutes padded to two digits. Hours do
// not roll over into days, so 90000 is "25:00:00", and a negative count shows as "0:00".
INSTANTIATE_TEST_SUITE_P(Table, SecondsToTime,
                         testing::Values(FormatCase{0, "0:00"}, FormatCase{5, "0:05"},
                                         FormatCase{59, "0:59"}, FormatCase{60, "1:00"},
                                         FormatCase{195, "3:15"}, FormatCase{599, "9:59"},
                                         FormatCase{600, "10:00"}, FormatCase{3599, "59:59"},
                                         FormatCase{3600, "1:00:00"}, FormatCase{3723, "1:02:03"},
                                         FormatCase{36000, "10:00:00"},
                                         FormatCase{90000, "25:00:00"},
                                         FormatCase{360000, "100:00:00"}, FormatCase{-5, "0:00"}));

TEST(SecondsToTime, RoundTripsDidlDurations) {
    // 4 * 60 + 5 = 245 seconds; the fraction is lost on the way in and the zero hour on the way
    // out.
    EXPECT_EQ(seconds_to_time(time_to_seconds("0:04:05.120")), "4:05");
    EXPECT_EQ(seconds_to_time(time_to_seconds("NOT_IMPLEMENTED")), "0:00");
}

struct TrackCase {
    const char* text;
    std::int64_t value;
};

class NumericTrackNumber : public testing::TestWithParam<TrackCase> {};

TEST_P(NumericTrackNumber, ReadsSortValue) {
    EXPECT_EQ(numeric_track_number(GetParam().text), GetParam().value)
        << '"' << GetParam().text << '"';
}

// Only the part before the first slash counts, with spaces around it dropped, and the number must
// fill that part: "3 / 12" gives 3, but "2a" and "1.0" give 999999. That value puts unnumbered
// tracks behind ordinary numbers in an ascending sort.
INSTANTIATE_TEST_SUITE_P(
    Table, NumericTrackNumber,
    testing::Values(TrackCase{"", 999999}, TrackCase{"7", 7}, TrackCase{"07", 7}, TrackCase{"0", 0},
                    TrackCase{"3/12", 3}, TrackCase{"3 / 12", 3}, TrackCase{"12/", 12},
                    TrackCase{"1/2/3", 1}, TrackCase{"/12", 999999}, TrackCase{"A1", 999999},
                    TrackCase{"2a", 999999}, TrackCase{"1.0", 999999}, TrackCase{"1 2", 999999},
                    TrackCase{"+5", 5}, TrackCase{"-2", -2}, TrackCase{" 4 ", 4},
                    TrackCase{"+", 999999}, TrackCase{"123456789012345678901234", 999999}));

} // namespace
