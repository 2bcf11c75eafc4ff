// The fast paths of window period calling against their literal forms: the screen spares only
// windows whose full call finds nothing (planted arrays, mutated and length-varying arrays,
// ladders and random sequence), the running median of the smooth fit against sorting each
// window, and calls and fits made with one reused workspace against fresh ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "periods/period_calling.h"
#include "periods/spectrum_fit.h"
#include "support/planted_genome.h"
#include "support/planted_genomes.h"
#include "windows/window_periods.h"
#include "windows/window_spectra.h"

namespace keydist {
namespace {

using record_codes = std::vector<std::vector<std::uint8_t>>;

// The records of a FASTA text as base codes (A C G T = 0 .. 3, anything else N).
record_codes records_of(const std::string& fasta) {
    record_codes records;
    bool header = false;
    // Starts true so that a '>' as the very first character opens a record. Elsewhere '>' counts
    // only straight after a newline.
    bool line_start = true;
    for (const char c : fasta) {
        if (line_start && c == '>') {
            header = true;
            // The record is made at the header, so a header with no sequence still yields an empty
            // record and later records keep their numbers.
            records.emplace_back();
        }
        // Updated before the header branch can skip the rest; otherwise the newline that ends a
        // header would not mark the start of the next line.
        line_start = c == '\n';
        if (header) {
            header = c != '\n';
            continue;
        }
        if (c == '\n') continue;
        // Sequence that comes before any header gets a record of its own. For ">a\nAC\nGT" the
        // header has already made one, and the two lines join into 0 1 2 3.
        if (records.empty()) records.emplace_back();
        const char* const letters = "ACGT";
        // A letter that is not found leaves the pointer at the end, so its code is 4. Lower-case
        // letters are not matched and become 4 too.
        const char* const at = std::find(letters, letters + 4, c);
        records.back().push_back(static_cast<std::uint8_t>(at - letters));
    }
    return records;
}

// Random sequence with tandem arrays of many units, mutation rates and length variation.
std::string arrays_genome(std::uint64_t seed) {
    genome_builder genome(seed);
    const std::size_t units[] = {2, 3, 5, 7, 10, 12, 23, 35, 42, 68, 120, 171, 340, 1000};
    for (int piece = 0; piece < 40; ++piece) {
        add_random(genome, 2000 + genome.below(20000));
        const std::size_t unit = units[genome.below(sizeof units / sizeof units[0])];
        // The bound shrinks as the unit grows, which keeps arrays to about 30000 bases whatever
        // the unit: a unit of 1000 gets 2 to 31 copies, a unit of 2 up to 15001.
        const std::size_t copies = 2 + genome.below(30000 / unit);
        // Steps of 0.02 from 0 to 0.44, so arrays run from exact copies to ones where the repeat
        // is hard to make out.
        const double rate = 0.02 * static_cast<double>(genome.below(23));
        const double variation = genome.chance(0.3) ? 0.05 : 0.0;
        add_tandem_array(genome, random_unit(genome, unit), copies, rate, variation);
    }
    return fasta_of("arrays", genome.bases);
}

// Counts windows, not calls. The groups overlap: a window in rhythms_spared is also in both spared
// and called.
struct screen_tally {
    int windows = 0;
    int spared = 0;
    int called = 0;
    int rhythms_spared = 0;  // windows spared whose only calls are rhythms
};

// Every window of `records` whose full call finds a peak must pass the screen. The screen looks
// for single distances that stand out: a window whose only call is a rhythm (a comb with no
// distance standing out alone, as a much mutated short unit gives) may be spared; those are
// counted.
void check_screen(const record_codes& records, int key_length, std::int32_t max_distance,
                  std::int64_t length, const std::string& name, screen_tally& tally) {
    // The callback is a plain function pointer and cannot capture, so what it needs travels
    // through the scanner's context pointer. The one state serves every window of the run, so the
    // screen is also tested on buffers left by earlier windows.
    struct context {
        window_period_state state;
        const std::string* name = nullptr;
        screen_tally* tally = nullptr;
    } run;
    run.name = &name;
    run.tally = &tally;
    window_scanner scanner;
    window_scanner_start(scanner, key_length, max_distance, length, length);
    scanner.context = &run;
    scanner.window_done = [](void* pointer, const window_spectrum& window) {
        context& c = *static_cast<context*>(pointer);
        const std::vector<std::uint64_t>& counts = *window.counts;
        std::vector<std::uint64_t> with_pseudo = counts;
        // The full call works on counts raised by one at every distance except 0, while the screen
        // below is given the raw counts.
        for (std::size_t d = 1; d < with_pseudo.size(); ++d) ++with_pseudo[d];
        // A window without recurrences would hold nothing but the added ones, so it is taken as
        // having no calls and no full call is made.
        const std::vector<called_period> calls =
            window.recurrences > 0 ? call_periods(with_pseudo, nullptr, window_period_options())
                                   : std::vector<called_period>{};
        bool peak = false;
        for (const called_period& call : calls) peak = peak || call.peak;
        const bool screened = window_may_have_periods(c.state, counts);
        ++c.tally->windows;
        // The conditions are added as 0 or 1.
        c.tally->spared += !screened;
        c.tally->called += !calls.empty();
        c.tally->rhythms_spared += !screened && !calls.empty();
        // Only one combination fails: a window the screen rejects although the full call found a
        // peak. Passing a window that turns out empty costs time but is no error.
        EXPECT_TRUE(screened || !peak) << *c.name << ": window of record " << window.record
                                       << " at " << window.start << " has periods";
    };
    for (const std::vector<std::uint8_t>& codes : records) {
        window_scanner_feed(scanner, codes.data(), codes.size());
        // Ended after each record, so that sequence from one record does not run on into the next.
        window_scanner_end_record(scanner);
    }
}

TEST(WindowScreen, SparesOnlyWindowsWithNoPeriods) {
    struct genome {
        std::string name;
        std::string fasta;
    };
    std::vector<genome> genomes;
    genomes.push_back({"planted", make_planted_genome(17).fasta});
    genomes.push_back({"planted 5", make_planted_genome(5).fasta});
    for (std::uint64_t seed : {1, 2, 3}) {
        genomes.push_back({"arrays " + std::to_string(seed), arrays_genome(seed)});
    }
    genomes.push_back({"ladder", ladder_genome(400000, 0.6, false, 4)});
    genomes.push_back({"ladder control", ladder_genome(400000, 0.6, true, 4)});
    struct layout {
        int key_length;
        std::int32_t max_distance;
        std::int64_t length;
    };
    const layout layouts[] = {{6, 3999, 10000}, {4, 1000, 3000}, {2, 300, 2000}};
    screen_tally all;
    for (const layout& l : layouts) {
        // A fresh tally for each layout, so the check that something was called holds for every
        // key length by itself; a total could hide a layout that found nothing.
        screen_tally tally;
        for (const genome& g : genomes) {
            check_screen(records_of(g.fasta), l.key_length, l.max_distance, l.length, g.name,
                         tally);
        }
        EXPECT_GT(tally.called, 0) << "K " << l.key_length;
        all.spared += tally.spared;
        all.windows += tally.windows;
        all.rhythms_spared += tally.rhythms_spared;
    }
    // The check means something only when some windows are spared; rhythms spared stay rare.
    EXPECT_GT(all.spared, 0);
    // At most one window in a hundred, written as a product to avoid rounding: 250 windows allow 2
    // spared rhythms (200 <= 250) but not 3.
    EXPECT_LE(all.rhythms_spared * 100, all.windows);
}

// The literal running median: every window sorted.
std::vector<double> literal_running_median(const std::vector<double>& values,
                                           std::int32_t half_width, std::int32_t first) {
    const std::int32_t n = static_cast<std::int32_t>(values.size());
    std::vector<double> medians(values.size(), 0.0);
    for (std::int32_t d = std::max(first, 0); d < n; ++d) {
        // The window shrinks equally on both sides near either end, so it always has 2h + 1 values
        // and sorted index h is the exact middle. With first 1, half-width 3 and 10 values, d = 1
        // uses only itself, d = 3 uses 1 to 5, and d = 9 only itself. Entries before first stay 0.
        const std::int32_t h = std::min({half_width, d - first, n - 1 - d});
        std::vector<double> window(values.begin() + (d - h), values.begin() + (d + h + 1));
        std::sort(window.begin(), window.end());
        medians[static_cast<std::size_t>(d)] = window[static_cast<std::size_t>(h)];
    }
    return medians;
}

TEST(WindowScreen, RunningMedianMatchesSortedWindows) {
    std::mt19937_64 random(3);
    // Kept across rounds of differing size, so the fast version must resize it and clear what an
    // earlier round left.
    std::vector<double> medians;
    for (int round = 0; round < 700; ++round) {
        // Sizes start at 1 while first goes up to 8, so some rounds have no position to compute
        // and expect only zeros.
        const std::size_t size = 1 + random() % 600;
        std::vector<double> values(size, 0.0);
        const int kind = round % 7;
        for (double& value : values) {
            if (kind == 0) {
                value = static_cast<double>(random() % 4);  // many ties
            } else if (kind == 4) {  // whole numbers either side of 1024, gaps of up to 200
                value = static_cast<double>(900 + random() % 250 + (random() % 2) * 200);
            } else if (kind == 6) {  // zeros beside a majority of larger counts
                value = random() % 2 == 0 ? 0.0 : static_cast<double>(100 + random() % 50);
            } else if (kind == 5) {  // counts: mostly small, some far apart, a few huge
                const std::uint64_t pick = random() % 10;
                value = static_cast<double>(pick < 6   ? random() % 8
                                            : pick < 9 ? random() % 3000
                                                       : random() % (std::uint64_t{1} << 40));
            } else if (kind == 1) {
                value = static_cast<double>(random() % 1000) / 7.0;
            } else if (kind == 2) {
                value = random() % 5 == 0 ? static_cast<double>(random() % 500) : 1.0;
            } else {
                // Keeps 53 random bits and scales them by 2^-53, giving fractions from 0 up to but
                // not including 1 with hardly any ties.
                value = static_cast<double>(random() >> 11) * 0x1.0p-53;
            }
        }
        // From 0 to 39; at 0 each median is simply the value itself.
        const std::int32_t half_width = static_cast<std::int32_t>(random() % 40);
        const std::int32_t first = 1 + static_cast<std::int32_t>(random() % 8);
        running_median(values, half_width, first, medians);
        // Exact equality is right even for fractions, since a median over an odd number of values
        // is one of those values and nothing is averaged.
        ASSERT_EQ(medians, literal_running_median(values, half_width, first))
            << "round " << round << ", size " << size << ", half-width " << half_width;
    }
}

TEST(WindowScreen, KthSmallestIsWhatNthElementFinds) {
    std::mt19937_64 random(5);
    std::vector<std::uint64_t> keys;
    for (int round = 0; round < 300; ++round) {
        const std::size_t size = 1 + random() % 5000;
        std::vector<double> values(size);
        const int kind = round % 3;
        for (double& value : values) {
            if (kind == 0) {  // deviations of small counts: a few values, many times each
                // Only six values can occur, from about -1.38 for a count of 0 to about 2.04 for
                // 5, so the answer usually sits inside a long run of ties on one side of zero or
                // the other.
                value = 2 * (std::sqrt(static_cast<double>(random() % 6) + 0.375) - 1.3);
            } else if (kind == 1) {
                value =
                    static_cast<double>(static_cast<std::int64_t>(random() % 2001) - 1000) / 3.0;
            } else {
                // Both signs, with magnitudes scaled by powers of ten from -10 to 9, so the
                // ordering is tried on values of very different exponents.
                value = (static_cast<double>(random() >> 11) * 0x1.0p-53 - 0.5) *
                        std::pow(10.0, static_cast<double>(random() % 20) - 10);
            }
        }
        // Counted from zero, as nth_element does: 0 asks for the smallest and size - 1 for the
        // largest.
        const std::size_t k = random() % size;
        // A copy, because nth_element reorders its input and the function under test should see
        // the values as drawn.
        std::vector<double> sorted = values;
        std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(k),
                         sorted.end());
        ASSERT_EQ(kth_smallest(values, k, keys), sorted[k]) << "round " << round;
    }
}

// Compares every listed field exactly and in order, with no tolerance for the floating-point ones:
// both sides run the same calculation on the same input, so any difference means leftover state
// got in.
bool same_calls(const std::vector<called_period>& a, const std::vector<called_period>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const called_period& x = a[i];
        const called_period& y = b[i];
        if (x.period != y.period || x.kind != y.kind || x.family != y.family ||
            x.strength != y.strength || x.score != y.score || x.recurrences != y.recurrences ||
            x.first != y.first || x.last != y.last || x.centre != y.centre || x.z != y.z ||
            x.peak != y.peak || x.rhythm != y.rhythm)
            return false;
    }
    return true;
}

// The workspace, the fit buffers and the fit itself live through all 60 rounds while sizes jump
// between 50 and 3049. A short spectrum often follows a longer one, so stale entries past its end
// or left in its buffers would show as a difference.
TEST(WindowScreen, ReusedWorkspaceCallsAsFreshOnes) {
    std::mt19937_64 random(9);
    period_workspace workspace;
    fit_workspace buffers;
    spectrum_fit fit;
    for (int round = 0; round < 60; ++round) {
        const std::size_t size = 50 + random() % 3000;
        std::vector<std::uint64_t> counts(size, 0);
        std::vector<double> expected(size, 0.0);
        const std::size_t period = 3 + random() % 60;
        for (std::size_t d = 1; d < size; ++d) {
            // A decaying background, 41 near distance 0 and about 15.7 at 900. Multiples of the
            // period draw from three times that, about 47, so there are real peaks to call and the
            // comparison is not between empty lists.
            const double mean = 40.0 * std::exp(-static_cast<double>(d) / 900.0) + 1;
            expected[d] = mean;
            std::poisson_distribution<std::uint64_t> draw(d % period == 0 ? 3 * mean : mean);
            counts[d] = draw(random);
        }
        // Every third round supplies the true mean as the baseline; the others pass null.
        // Alternating on the same workspace checks that neither mode leaves anything behind for
        // the other.
        const bool with_expected = round % 3 == 0;
        period_options options;
        options.spectra = static_cast<double>(1 + random() % 1000);
        const std::vector<double>* baseline = with_expected ? &expected : nullptr;
        EXPECT_TRUE(same_calls(call_periods(counts, baseline, options, workspace),
                               call_periods(counts, baseline, options)))
            << "round " << round;
        // The settings must be the same as in the fresh fit below, or the two would differ for
        // reasons unrelated to reuse.
        fit_spectrum_into(counts, baseline, 25, 5, 3, buffers, fit);
        const spectrum_fit fresh = fit_spectrum(counts, baseline, 25, 5, 3);
        EXPECT_EQ(fit.baseline, fresh.baseline) << "round " << round;
        EXPECT_EQ(fit.deviation, fresh.deviation) << "round " << round;
        EXPECT_EQ(fit.tested, fresh.tested) << "round " << round;
        EXPECT_EQ(fit.noise, fresh.noise) << "round " << round;
    }
}

}  // namespace
}  // namespace keydist
