// MultiQC custom-content files: JSON documents whose names end in _mqc.json, which MultiQC finds
// and reads with no configuration. Every genome's files carry the same section ids, so MultiQC
// overlays the genomes of a cohort: one "keydist" section holding the distance spectrum (one
// line per genome) and, when periods were called, a periods table (one row per genome), plus
// columns in MultiQC's general statistics table.
//
// The data are keyed by the sample name. MultiQC shortens sample names by its usual cleaning
// rules (it cuts at ".fa", ".gz", ".txt" and the like), so a name without such parts is shown
// as given.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "report/report_sink.h"
#include "summary/run_summary.h"

namespace keydist {

// The distance spectrum of one genome: the share of key-string positions (in percent) that
// recur at each distance 1 .. D. With `expected` (one value per distance 0 .. D, as long as
// `totals`), the observed/expected ratio instead; distances expecting nothing are left out.
void write_multiqc_spectrum(report_sink& sink, const std::string& sample,
                            const run_summary& summary, const std::vector<std::uint64_t>& totals,
                            const std::vector<double>* expected = nullptr);

// General-statistics columns of one genome: bases, N %, records, recurrences, overflow % (key-
// string positions with no recurrence within D) and, when periods were called, the top period.
void write_multiqc_general_stats(report_sink& sink, const std::string& sample,
                                 const run_summary& summary);

// The called periods of one genome as one table row, in the summary's order, multiples of
// another period marked (nothing to write unless summary.periods_called).
void write_multiqc_periods(report_sink& sink, const std::string& sample,
                           const run_summary& summary);

// How many periods the table lists per genome.
constexpr std::size_t multiqc_period_columns = 5;

}  // namespace keydist
