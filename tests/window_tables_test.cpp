// The rows of the window tables against hand-worked cases: every column of the arrays BED,
// bedGraph and window rows.
#include "report/window_tables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/sink_capture.h"

namespace keydist {
namespace {

// Builds a period as the caller would have produced it, so a case can fix the kind, family and
// strength that the row prints. The family is passed separately because a harmonic or higher-order
// period names another period as its family, as 342 names 171.
called_period call(std::int32_t period, period_kind kind, std::int32_t family, double strength) {
    called_period p;
    p.period = period;
    p.kind = kind;
    p.family = family;
    p.strength = strength;
    return p;
}

// A fundamental period heads its own family, so the period doubles as the family.
called_period fundamental(std::int32_t period, double strength) {
    return call(period, period_kind::fundamental, period, strength);
}

// Length and number of copies are no arguments: the expected rows show them worked out from start,
// end and period. A higher_order of 0 stands for none and is printed as a dot.
tandem_array array_of(std::int64_t start, std::int64_t end, std::int32_t period, std::int64_t score,
                      double identity, const std::string& consensus, std::int32_t higher_order) {
    tandem_array array;
    array.start = start;
    array.end = end;
    array.period = period;
    array.score = score;
    array.identity = identity;
    array.consensus = consensus;
    array.higher_order = higher_order;
    return array;
}

TEST(WindowTables, ArrayRowsCarryEveryColumn) {
    struct row_case {
        tandem_array array;
        std::string row;
    };
    // Start and end are half-open, so 11530 - 1000 gives a length of 10530. Identity has one
    // decimal, and 97.25, a tie that binary holds exactly, comes out as 97.2.
    const std::vector<row_case> cases = {
        // 10530 / 6 = 1755 copies; the score is capped at 1000
        {array_of(1000, 11530, 6, 25000, 97.25, "ACGGTA", 0),
         "chr2\t1000\t11530\t6\t1000\t.\t10530\t1755.0\t97.2\tACGGTA\t.\n"},
        // 20 / 3 = 6.667 copies
        {array_of(200000, 200020, 3, 51, 88.06, "CAG", 12),
         "chr2\t200000\t200020\t3\t51\t.\t20\t6.7\t88.1\tCAG\t12\n"},
        // a negative score is shown as 0
        {array_of(0, 35, 1, -4, 100, "A", 0), "chr2\t0\t35\t1\t0\t.\t35\t35.0\t100.0\tA\t.\n"},
    };
    for (const row_case& c : cases) {
        EXPECT_EQ(captured_output(
                      "arrays", [&](report_sink& sink) { write_array_row(sink, "chr2", c.array); }),
                  c.row);
    }
    EXPECT_EQ(captured_output("arrays", [](report_sink& sink) { write_arrays_header(sink); }),
              "#record\tstart\tend\tperiod\tscore\tstrand\tlength\tcopies\tidentity\t"
              "consensus\thigher_order\n");
}

TEST(WindowTables, WindowRowsListTheirPeriodsStrongestFirst) {
    window_spectrum window;
    window.start = 20000;
    window.end = 30000;
    window.bases = 9990;
    window.recurrences = 12345;
    // Listed in falling strength, with one period more than a row has room for: the fourth, 35,
    // must not appear in the output.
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
    // Unused period slots stay as empty fields, so each row keeps 14 columns: 5 for the window and
    // 3 for each of three periods. One period leaves six empty fields, none leaves nine.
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
    // An interval starts (length - step) / 2 after its window. For 8000 every 4000 that is 2000,
    // so the window at 12000 gives 14000 to 18000, cut to 17000. The window at 16000 would begin
    // at 18000, past the record's end, and gives no row.
    const std::vector<layout> layouts = {
        {1000, 1000, 2500, {{0, 1000}, {1000, 2000}, {2000, 2500}}},
        {8000, 4000, 17000, {{2000, 6000}, {6000, 10000}, {10000, 14000}, {14000, 17000}}},
        {900, 300, 1500, {{300, 600}, {600, 900}, {900, 1200}, {1200, 1500}}},
        {1000, 250, 1600, {{375, 625}, {625, 875}, {875, 1125}, {1125, 1375}, {1375, 1600}}},
    };
    for (const layout& l : layouts) {
        SCOPED_TRACE("windows of " + std::to_string(l.length) + " every " + std::to_string(l.step));
        const std::string text = captured_output("bedgraph", [&](report_sink& sink) {
            for (std::int64_t start = 0; start < l.record_length; start += l.step) {
                window_spectrum window;
                window.start = start;
                // Windows near the end of the record are cut short, while the full length is still
                // passed to the writer, since the offset of the interval depends on it.
                window.end = std::min(start + l.length, l.record_length);
                // The period varies with the window's start, so a row taken from the wrong window
                // shows: start 4000 gives 35 + 3 = 38.
                write_period_bedgraph_row(
                    sink, "r", window, l.length, l.step,
                    {fundamental(static_cast<std::int32_t>(35 + start % 7), 3)});
            }
        });
        std::string expected;
        for (const auto& [from, to] : l.intervals) {
            // Goes back from the interval to its window to find the period expected there: 6000 -
            // 2000 = 4000.
            const std::int64_t window_start = from - (l.length - l.step) / 2;
            expected += "r\t" + std::to_string(from) + "\t" + std::to_string(to) + "\t" +
                        std::to_string(35 + window_start % 7) + "\n";
        }
        // Comparing the whole text also catches surplus, missing or misordered rows.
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
