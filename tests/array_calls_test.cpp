// Arrays merged from windows and the rows of the window tables, against hand-worked cases:
// which windows make one array (units that alternate by one base, gaps, record ends), the
// array's period, strength and higher-order period, and every column of the BED, bedGraph and
// window rows.
#include "windows/array_calls.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "report/window_tables.h"
#include "support/sink_capture.h"

namespace keydist {
namespace {

// Builds one called period from the fields these tests set; the remaining fields keep their
// defaults. The family is the fundamental that a period belongs to, so call(2052, higher_order,
// 171, 6) is a multiple of 171 (12 times 171) filed under 171.
called_period call(std::int32_t period, period_kind kind, std::int32_t family, double strength) {
    called_period p;
    p.period = period;
    p.kind = kind;
    p.family = family;
    p.strength = strength;
    return p;
}

// A fundamental is its own family, so the period is passed twice. Divisor cases that need a
// fundamental in another period's family use call() directly.
called_period fundamental(std::int32_t period, double strength) {
    return call(period, period_kind::fundamental, period, strength);
}

// One window of the sequence fed to the merger.
struct window_in {
    std::uint64_t record;
    std::int64_t start;
    std::int64_t end;
    std::vector<called_period> periods;  // strongest first
};

// Feeds the windows in order and collects the arrays in the order the merger reports them. The
// lambda captures nothing and reaches the vector through the context pointer, so the context has
// to be set before the first window is added: an array can be complete as soon as a later window
// fails to continue it.
std::vector<satellite_array> merge(const std::vector<window_in>& windows) {
    std::vector<satellite_array> arrays;
    array_merger merger;
    merger.context = &arrays;
    merger.array_done = [](void* context, const satellite_array& array) {
        static_cast<std::vector<satellite_array>*>(context)->push_back(array);
    };
    for (const window_in& w : windows) {
        window_spectrum window;
        window.record = w.record;
        window.start = w.start;
        window.end = w.end;
        array_merger_add(merger, window, w.periods);
    }
    // The last array is still open when the windows run out. Closing reports it, so this has to
    // come before the vector is returned.
    array_merger_close(merger);
    return arrays;
}

// One line of text for the arrays found, used as the trace of a failing case; it includes the
// higher-order period, which is 0 where the array has none.
std::string describe(const std::vector<satellite_array>& arrays) {
    std::string text;
    for (const satellite_array& a : arrays) {
        text += std::to_string(a.record) + ":" + std::to_string(a.start) + "-" +
                std::to_string(a.end) + " period " + std::to_string(a.period) + " windows " +
                std::to_string(a.windows) + " strength " + std::to_string(a.strength) + " higher " +
                std::to_string(a.higher_order) + "; ";
    }
    return text.empty() ? "none" : text;
}

TEST(ArrayMerging, HandWorkedWindowSequences) {
    // 2052 is 12 times 171. The strength of 6 stays below the fundamental's 9, so where this
    // period is listed it does not lead the window.
    const called_period hor = call(2052, period_kind::higher_order, 171, 6);
    struct merge_case {
        const char* what;
        std::vector<window_in> windows;
        std::vector<satellite_array> arrays;  // record, start, end, period, strength, windows, hor
    };
    // Strength is the mean over windows of the strongest period: 4, 6, 8 and 2 give 5.0, and 9, 9
    // and 12 give 10.0 although the 12 belongs to 2052. In the alternating case 95 and 96 lead two
    // windows each and the shorter is reported. A start of 3001 after an end of 3000 is already a
    // gap. A higher-order period counts from half of the windows on: 2 of 4 is enough and 1 of 3
    // is not, while 2052 and 2053 together make 2 of 3.
    const std::vector<merge_case> cases = {
        {"a unit that alternates by one base is one array",
         {{0, 0, 1000, {fundamental(95, 4)}},
          {0, 500, 1500, {fundamental(96, 6)}},
          {0, 1000, 2000, {fundamental(95, 8)}},
          {0, 1500, 2500, {fundamental(96, 2)}}},
         {{0, 0, 2500, 95, 5.0, 4, 0}}},
        {"a period two bases off starts a new array",
         {{0, 0, 1000, {fundamental(95, 4)}},
          {0, 1000, 2000, {fundamental(97, 6)}},
          {0, 2000, 3000, {fundamental(97, 3)}}},
         {{0, 0, 1000, 95, 4.0, 1, 0}, {0, 1000, 3000, 97, 4.5, 2, 0}}},
        {"a window without periods, a gap and a new record each end an array",
         {{0, 0, 1000, {fundamental(40, 3)}},
          {0, 1000, 2000, {}},
          {0, 2000, 3000, {fundamental(40, 3)}},
          {0, 3001, 4000, {fundamental(40, 5)}},
          {1, 0, 1000, {fundamental(40, 7)}}},
         {{0, 0, 1000, 40, 3.0, 1, 0},
          {0, 2000, 3000, 40, 3.0, 1, 0},
          {0, 3001, 4000, 40, 5.0, 1, 0},
          {1, 0, 1000, 40, 7.0, 1, 0}}},
        {"an edge window led by the higher-order period continues the array",
         {{0, 0, 1000, {fundamental(171, 9)}},
          {0, 1000, 2000, {fundamental(171, 9), hor}},
          {0, 2000, 3000, {fundamental(2052, 12), fundamental(171, 3)}}},
         {{0, 0, 3000, 171, 10.0, 3, 0}}},
        {"the period that led most windows, the shorter on a tie",
         {{0, 0, 1000, {fundamental(100, 4)}},
          {0, 1000, 2000, {fundamental(50, 5), fundamental(100, 2)}},
          {0, 2000, 3000, {fundamental(100, 6)}},
          {0, 3000, 4000, {fundamental(50, 5), fundamental(100, 2)}}},
         {{0, 0, 4000, 50, 5.0, 4, 0}}},
        {"the higher-order period held in half of the windows",
         {{0, 0, 1000, {fundamental(171, 9), hor}},
          {0, 1000, 2000, {fundamental(171, 9)}},
          {0, 2000, 3000, {fundamental(171, 9), hor}},
          {0, 3000, 4000, {fundamental(171, 9)}}},
         {{0, 0, 4000, 171, 9.0, 4, 2052}}},
        {"a higher-order period held in fewer than half is not the array's",
         {{0, 0, 1000, {fundamental(171, 9), hor}},
          {0, 1000, 2000, {fundamental(171, 9)}},
          {0, 2000, 3000, {fundamental(171, 9)}}},
         {{0, 0, 3000, 171, 9.0, 3, 0}}},
        {"a higher-order period one base off counts with the others",
         {{0, 0, 1000, {fundamental(171, 9), hor}},
          {0, 1000, 2000, {fundamental(171, 9), call(2053, period_kind::higher_order, 171, 5)}},
          {0, 2000, 3000, {fundamental(171, 9)}}},
         {{0, 0, 3000, 171, 9.0, 3, 2052}}},
    };
    for (const merge_case& c : cases) {
        const std::vector<satellite_array> arrays = merge(c.windows);
        SCOPED_TRACE(std::string(c.what) + ": " + describe(arrays));
        // The counts must agree before the elements are compared, since the loop indexes the
        // expected arrays by the positions of the found ones.
        ASSERT_EQ(arrays.size(), c.arrays.size());
        for (std::size_t i = 0; i < arrays.size(); ++i) {
            EXPECT_EQ(arrays[i].record, c.arrays[i].record) << i;
            EXPECT_EQ(arrays[i].start, c.arrays[i].start) << i;
            EXPECT_EQ(arrays[i].end, c.arrays[i].end) << i;
            EXPECT_EQ(arrays[i].period, c.arrays[i].period) << i;
            // A mean of doubles is compared within a few units in the last place; the other
            // columns are integers and must match exactly.
            EXPECT_DOUBLE_EQ(arrays[i].strength, c.arrays[i].strength) << i;
            EXPECT_EQ(arrays[i].windows, c.arrays[i].windows) << i;
            EXPECT_EQ(arrays[i].higher_order, c.arrays[i].higher_order) << i;
        }
    }
}

// The lead is the period that stands for a window when arrays are merged, and 0 means the window
// has none. It need not be the strongest entry: a higher-order period gives way to its family's
// fundamental, and a fundamental gives way to a strong enough divisor in its own family.
TEST(ArrayMerging, LeadingFundamentalOfAWindow) {
    struct lead_case {
        const char* what;
        std::vector<called_period> periods;  // strongest first
        std::int32_t lead;
    };
    // The threshold for a divisor is a tenth of the strongest: with 96 at strength 10, a 48 at
    // 0.99 is ignored and a 48 at 1.0 takes the lead. The 12 in the last case also divides 96 and
    // is nearly as strong, but it is its own family, so 96 stays.
    const std::vector<lead_case> cases = {
        {"no period", {}, 0},
        {"the strongest fundamental", {fundamental(171, 9), fundamental(35, 4)}, 171},
        {"the family's fundamental under its higher-order period",
         {call(2052, period_kind::higher_order, 171, 12), fundamental(171, 3)},
         171},
        {"a faint divisor below a tenth of the strength",
         {fundamental(96, 10), call(48, period_kind::fundamental, 96, 0.99)},
         96},
        {"a divisor at a tenth of the strength",
         {fundamental(96, 10), call(48, period_kind::fundamental, 96, 1.0)},
         48},
        {"a shorter period of another family", {fundamental(96, 10), fundamental(12, 9)}, 96},
    };
    for (const lead_case& c : cases) {
        EXPECT_EQ(leading_fundamental(c.periods), c.lead) << c.what;
    }
}

TEST(WindowTables, ArrayScoreRisesWithTheLogarithmOfStrength) {
    // The score is 250 times the base-10 logarithm of the strength, rounded and held between 0 and
    // 1000. A strength of 1.2 gives 19.8, so 20, and 2.0 gives 75.3, so 75. Strengths up to 1 and
    // NaN give 0; from 10000 on the score stays at 1000, and 9999 already rounds up to it.
    const std::vector<std::pair<double, int>> cases = {
        {NAN, 0},    {0.5, 0},     {1.0, 0},      {1.2, 20},      {2.0, 75},   {10.0, 250},
        {20.0, 325}, {100.0, 500}, {1000.0, 750}, {9999.0, 1000}, {1e4, 1000}, {1e7, 1000}};
    for (const auto& [strength, score] : cases) {
        EXPECT_EQ(array_score(strength), score) << strength;
    }
}

TEST(WindowTables, ArrayRowsCarryEveryColumn) {
    struct row_case {
        satellite_array array;
        std::string row;
    };
    // A dot fills the strand column in each row, and the last column too when the array has no
    // higher-order period. Length is end minus start, and copies is length over period with one
    // decimal: 35 / 7 gives 5.0. A strength of exactly 1.0 gives the lowest score, 0.
    const std::vector<row_case> cases = {
        // 10530 / 96 = 109.6875 copies; 250 log10(20) = 325.3
        {{0, 1000, 11530, 96, 20.0, 7, 0}, "chr2\t1000\t11530\t96\t325\t.\t10530\t109.7\t.\n"},
        // 20000 / 171 = 116.959 copies; 250 log10(3.5) = 136.0
        {{0, 200000, 220000, 171, 3.5, 4, 2052},
         "chr2\t200000\t220000\t171\t136\t.\t20000\t117.0\t2052\n"},
        {{0, 0, 35, 7, 1.0, 1, 0}, "chr2\t0\t35\t7\t0\t.\t35\t5.0\t.\n"},
    };
    for (const row_case& c : cases) {
        EXPECT_EQ(captured_output(
                      "arrays", [&](report_sink& sink) { write_array_row(sink, "chr2", c.array); }),
                  c.row);
    }
    // The header names nine columns, the same number as the fields of the rows above, and starts
    // with a hash so that readers of BED files can take it for a comment.
    EXPECT_EQ(captured_output("arrays", [](report_sink& sink) { write_arrays_header(sink); }),
              "#record\tstart\tend\tperiod\tscore\tstrand\tlength\tcopies\thigher_order\n");
}

TEST(WindowTables, WindowRowsListTheirPeriodsStrongestFirst) {
    window_spectrum window;
    window.start = 20000;
    window.end = 30000;
    window.bases = 9990;
    window.recurrences = 12345;
    // Four periods go in, but a row has room for three, so the faint 35 is expected to be dropped.
    // Strengths are written with two decimals: 12.3456 becomes 12.35 and 3.004 becomes 3.00.
    const std::vector<called_period> periods = {
        fundamental(171, 12.3456), call(2052, period_kind::higher_order, 171, 3.004),
        call(342, period_kind::harmonic, 171, 1.5), fundamental(35, 1.4)};
    const auto row = [&](std::vector<called_period> listed) {
        return captured_output(
            "windows", [&](report_sink& sink) { write_window_row(sink, "chr1", window, listed); });
    };
    EXPECT_EQ(row(periods),
              "chr1\t20000\t30000\t9990\t12345\t171\tfundamental\t12.35\t2052\thigher_order\t3.00"
              "\t342\tharmonic\t1.50\n");
    // Unused places stay as empty fields, so the number of columns does not change: five leading
    // columns and three for each of three periods make 14. With one period six empty fields
    // follow, and with none nine.
    EXPECT_EQ(row({periods[0]}),
              "chr1\t20000\t30000\t9990\t12345\t171\tfundamental\t12.35"
              "\t\t\t\t\t\t\n");
    EXPECT_EQ(row({}), "chr1\t20000\t30000\t9990\t12345\t\t\t\t\t\t\t\t\t\n");
}

// With overlapping windows each bedGraph interval is the middle `step` bases of its window:
// consecutive intervals meet without overlapping, and the last is cut at the record's end.
TEST(WindowTables, BedGraphIntervalsTileWithoutOverlap) {
    struct layout {
        std::int64_t length;
        std::int64_t step;
        std::int64_t record_length;
        std::vector<std::pair<std::int64_t, std::int64_t>> intervals;
    };
    // The margin before an interval is (length - step) / 2. Windows of 8000 every 4000 skip 2000
    // bases, so the window at 0 writes 2000 to 6000, and the one at 12000 is cut from 18000 to
    // 17000. Windows of 1000 every 250 have a margin of 375, which makes the first interval 375 to
    // 625.
    const std::vector<layout> layouts = {
        {1000, 1000, 2500, {{0, 1000}, {1000, 2000}, {2000, 2500}}},
        {8000, 4000, 17000, {{2000, 6000}, {6000, 10000}, {10000, 14000}, {14000, 17000}}},
        {900, 300, 1500, {{300, 600}, {600, 900}, {900, 1200}, {1200, 1500}}},
        {1000, 250, 1600, {{375, 625}, {625, 875}, {875, 1125}, {1125, 1375}, {1375, 1600}}},
    };
    for (const layout& l : layouts) {
        SCOPED_TRACE("windows of " + std::to_string(l.length) + " every " + std::to_string(l.step));
        const std::string text = captured_output("bedgraph", [&](report_sink& sink) {
            // Starts run up to the record's end, so late windows whose middle lies past it are fed
            // as well and must write nothing: with 8000 every 4000, the window at 16000 would
            // begin its interval at 18000, beyond 17000.
            for (std::int64_t start = 0; start < l.record_length; start += l.step) {
                window_spectrum window;
                window.start = start;
                window.end = std::min(start + l.length, l.record_length);
                // The period changes with the window's start, so the value in a row tells which
                // window wrote it; the window at 4000 carries 35 + 4000 % 7 = 38.
                write_period_bedgraph_row(
                    sink, "r", window, l.length, l.step,
                    {fundamental(static_cast<std::int32_t>(35 + start % 7), 3)});
            }
        });
        std::string expected;
        for (const auto& [from, to] : l.intervals) {
            // Goes back from an interval to the window that must have written it: the interval
            // from 6000 belongs to the window at 6000 - 2000 = 4000, whose period is 38.
            const std::int64_t window_start = from - (l.length - l.step) / 2;
            expected += "r\t" + std::to_string(from) + "\t" + std::to_string(to) + "\t" +
                        std::to_string(35 + window_start % 7) + "\n";
        }
        EXPECT_EQ(text, expected);
    }
    // A window without a period writes nothing.
    window_spectrum window;
    window.end = 1000;
    EXPECT_EQ(captured_output("bedgraph",
                              [&](report_sink& sink) {
                                  write_period_bedgraph_row(sink, "r", window, 1000, 1000, {});
                              }),
              "");
}

}  // namespace
}  // namespace keydist
