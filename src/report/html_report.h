// A self-contained HTML report of one run: summary, distance spectrum, heatmap of key-strings
// by distance, key-string finder and the two ranked tables, with the chart library embedded.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "counting/recurrence_counter.h"
#include "expectation/recurrence_baseline.h"
#include "periods/table_periods.h"
#include "report/ranking.h"
#include "report/report_sink.h"
#include "sequence/genome_reader.h"
#include "windows/genome_map.h"

namespace keydist {

struct html_report_summary {
    std::string genome_name;  // as given on the command line
    genome_stats stats;       // bases, N bases, records
    std::int32_t key_length = 0;
    std::int32_t max_distance = 0;
    std::string options;              // the options of the run, as one line of text
    std::string version;              // program version
    std::string date;                 // when the run ended, ISO 8601
    const genome_map* map = nullptr;  // with --windows: the genome map section
    // With a baseline: the map's cells against it (genome_map_expected_share), not against a
    // random sequence.
    const std::vector<double>* map_expected_share = nullptr;
};

// Writes the whole page to `sink` (which stays open; its close decides success). With a
// baseline (and its significance) the page also shows expected counts, observed / expected and
// the most significant cells; with `periods` (a run with --periods) it lists, marks and charts
// them.
void write_html_report(report_sink& sink, const html_report_summary& summary,
                       const recurrence_table& table, const std::vector<std::uint64_t>& totals,
                       const report_rankings& rankings,
                       const recurrence_baseline* baseline = nullptr,
                       const table_significance* significance = nullptr,
                       const table_periods* periods = nullptr);

}  // namespace keydist
