// The genome map of the HTML report: for every record, its windows along one axis and distance
// along the other, with the called arrays. Built as the windows finish, at a bounded size:
// neighbouring windows are summed into at most `max_columns` columns per record and distances
// into bins that widen geometrically (every distance its own bin while the bins are narrower
// than one); records are dropped, shortest first, once the map holds more than `cell_budget`
// cells. The tables keep every window exactly; the map is for drawing. Each record costs
// O(log records) to place against the budget, so the map is linear in the number of records.
#pragma once

#include <cstdint>
#include <functional>
#include <queue>
#include <string>
#include <utility>
#include <vector>

#include "windows/tandem_arrays.h"
#include "windows/window_spectra.h"

namespace keydist {

struct map_record {
    std::string name;
    std::int64_t length = 0;
    std::int64_t windows_per_column = 1;
    std::int32_t columns = 0;
    std::vector<std::uint64_t> positions;  // per column: key-string positions of its windows
    std::vector<std::uint64_t> counts;     // columns x bins
    std::vector<tandem_array> arrays;      // at most map_arrays_per_record, consensus shortened
    std::uint64_t ordinal = 0;             // among the records the map was given, from 0
};

constexpr std::size_t map_arrays_per_record = 4096;
// The bases of each array's consensus the map keeps (a unit can be thousands of bases long).
constexpr std::size_t map_consensus_kept = 60;

struct genome_map {
    std::int32_t key_length = 0;
    std::int32_t max_distance = 0;
    std::int64_t window_length = 0;
    std::int64_t step = 0;
    std::int32_t max_columns = 1024;
    std::uint64_t cell_budget = 3000000;
    std::vector<std::int32_t> bin_first;  // first distance of each bin; the last ends at D
    std::vector<std::int32_t> bin_of;     // per distance 0 .. D (0 unused)
    // Finished records in genome order; after genome_map_finish, only those kept. Until then
    // it may also hold dropped ones (emptied), cleared out whenever they outnumber the kept.
    std::vector<map_record> records;
    std::uint64_t cells = 0;  // held by the kept records
    std::uint64_t records_dropped = 0;
    bool open = false;
    map_record current;
    // The kept records, shortest (then earliest) on top: (length, ordinal).
    using length_and_ordinal = std::pair<std::int64_t, std::uint64_t>;
    std::priority_queue<length_and_ordinal, std::vector<length_and_ordinal>,
                        std::greater<length_and_ordinal>>
        shortest;
    std::vector<bool> dropped;       // per ordinal
    std::uint64_t dropped_held = 0;  // dropped records still in `records`
};

// Prepares an empty map for windows of `length` bases every `step`, about `bins` distance bins.
void genome_map_start(genome_map& map, int key_length, std::int32_t max_distance,
                      std::int64_t length, std::int64_t step, std::int32_t bins = 120);

// Adds the next window (windows come in genome order) of the record named `record`.
void genome_map_add_window(genome_map& map, const std::string& record,
                           const window_spectrum& window);

// Adds an array of the current record.
void genome_map_add_array(genome_map& map, const tandem_array& array);
// Adds `array` to a record's list as the map keeps it: at most map_arrays_per_record, the
// consensus cut at map_consensus_kept bases.
void genome_map_keep_array(std::vector<tandem_array>& arrays, const tandem_array& array);

// Ends the current record; its length is the end of its last window.
void genome_map_end_record(genome_map& map);

// After the last record: `records` then holds the kept records only.
void genome_map_finish(genome_map& map);

// With a baseline, what the map compares its cells with: per distance bin, the recurrences
// expected per key-string position, from the genome's expected counts per distance 0 .. D
// (`expected_totals`) over its key-string positions.
std::vector<double> genome_map_expected_share(const genome_map& map,
                                              const std::vector<double>& expected_totals,
                                              std::uint64_t positions);

}  // namespace keydist
