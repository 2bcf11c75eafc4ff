// Slow, literal references for the differential tests: the forward scan that defines the
// recurrence counts, the twelve-pass selection that defines a ranked line and a plain writer
// that defines the report byte for byte. They follow the definitions step by step, share no code
// with the product (not even key-string numbering) and are never linked into it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace keydist {

// Counts by key-string and distance as the forward scan defines them: signed 32-bit counters,
// rows 0 .. 4^K - 1, columns 0 .. max_distance.
struct reference_counts {
    int key_length = 0;
    std::int32_t key_count = 0;
    std::int32_t window = 0;  // max_distance + 1
    std::vector<std::int32_t> cells;
    std::vector<std::int32_t> totals;  // filled by reference_sum_totals

    std::int32_t& at(std::int32_t row, std::int32_t distance) {
        return cells[static_cast<std::size_t>(row) * static_cast<std::size_t>(window) +
                     static_cast<std::size_t>(distance)];
    }
    std::int32_t at(std::int32_t row, std::int32_t distance) const {
        return cells[static_cast<std::size_t>(row) * static_cast<std::size_t>(window) +
                     static_cast<std::size_t>(distance)];
    }
};

// Cleared counts for K (1 to 8) and distances 0 .. max_distance.
reference_counts reference_counts_for(int key_length, std::int32_t max_distance = 3999);

// The codes of a FASTA text: header lines (first byte '>') skipped, ACGTN/acgtn coded 0 to 4,
// every other byte passed over. The last line counts with or without its line feed.
std::vector<std::uint8_t> reference_codes_of_fasta(const std::string& text);

// The key-string number of the K codes at `position`, or -1 when one of them is N.
std::int32_t reference_key_index_at(const std::vector<std::uint8_t>& codes, std::int64_t position,
                                    int key_length);

// The forward scan over the whole of `codes`, adding to `counts`: for each source position its
// candidates one after the other, each numbered afresh, up to the first match, the first
// candidate holding an N or the last candidate in reach.
void reference_scan(const std::vector<std::uint8_t>& codes, reference_counts& counts);

// What becomes of every source position of `codes` under the forward scan without a reach: its
// next occurrence in its N-free stretch lies within `max_distance` (a recurrence), beyond it, or
// nowhere.
struct reference_fates {
    std::uint64_t positions = 0;
    std::uint64_t recurrences = 0;
    std::uint64_t beyond_window = 0;
    std::uint64_t never_recurring = 0;
};
reference_fates reference_fates_of(const std::vector<std::uint8_t>& codes, int key_length,
                                   std::int64_t max_distance);

// totals[d] = sum of the cells at distance d over all rows.
void reference_sum_totals(reference_counts& counts);

// The selection floor and the twelve-pass selection over scratch[0 .. n-1]: each chosen slot is
// overwritten with the floor, as the literal method leaves it.
constexpr std::int64_t reference_selection_floor = -999999999;
struct reference_entry {
    std::int64_t value = 0;
    std::int32_t index = 0;
};
std::array<reference_entry, 12> reference_select_top_twelve(std::vector<std::int64_t>& scratch,
                                                            std::int32_t n);

// The whole report of `counts` (window 4000, totals summed) as a plain writer formats it with
// printf conversions, write by write.
std::string reference_report(const std::string& genome_file_name, const reference_counts& counts);

}  // namespace keydist
