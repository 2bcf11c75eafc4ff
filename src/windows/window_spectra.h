// Recurrence spectra of windows along each record.
//
// For every window [start, end) of a record (0-based, half-open, as in BED; windows of `length`
// bases every `step` bases, the last ones cut at the record's end), the spectrum counts, for
// every key-string that begins in the window, the distance to its nearest later recurrence in
// the same record and N-free stretch, at most max_distance on: the recurrence itself may lie
// past the window's end. Summed over the windows of a record with step = length, the spectra
// are the record's own spectrum, counted with records apart.
//
// The scanner runs beside the counter on the same codes, with its own last occurrence of every
// key-string. Each recurrence is noted once, under the slice of `step` bases where its source
// (the earlier occurrence) lies; a window is the sum of its slices and is handed over as soon as
// no later key-string can add to it. A slice longer than the distances keeps a count per
// distance; a shorter one notes each recurrence's distance (it holds at most `step`). Memory
// holds the slices of the open windows only, (length + max_distance) / step + 3 of them, each
// at most max_distance + 1 counts: with step = length, a few spectra, whatever the genome,
// record or number of windows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "counting/last_occurrences.h"
#include "sequence/base_codes.h"

namespace keydist {

// One finished window, as the scanner hands it over.
struct window_spectrum {
    std::uint64_t record = 0;       // ordinal of the record in the genome, from 0
    std::int64_t start = 0;         // in the record, 0-based
    std::int64_t end = 0;           // exclusive; cut at the record's end
    std::uint64_t bases = 0;        // bases other than N in [start, end)
    std::uint64_t positions = 0;    // N-free key-strings that begin in the window
    std::uint64_t recurrences = 0;  // of which recur within max_distance (the sum of counts)
    const std::vector<std::uint64_t>* counts = nullptr;  // counts[d], d = 0 .. max_distance
};

struct window_scanner {
    // Settings.
    std::int32_t key_length = 0;
    std::int32_t max_distance = 0;
    std::int64_t length = 0;  // bases per window
    std::int64_t step = 0;    // bases from one window's start to the next; divides `length`
    std::int64_t slices_per_window = 0;
    void (*window_done)(void* context, const window_spectrum& window) = nullptr;
    void* context = nullptr;

    // The key-string scan; positions count from the first code fed, across records.
    std::uint32_t key_mask = 0;
    std::uint32_t rolling = 0;
    std::int32_t valid = 0;
    std::int64_t position = 0;       // of the next code
    std::int64_t record_origin = 0;  // position of the current record's first code
    std::int64_t run_start = 0;      // first position after the last N or record start
    last_occurrences last_seen;
    std::uint64_t record = 0;

    // Slices of `step` bases of the current record, slice j in ring[j % ring.size()].
    struct slice {
        // Dense: cells[d] counts distance d (cell 0 is scratch; `recurrences` is summed when
        // the slice joins a window). Sparse: cells[0 .. recurrences-1] are distances.
        std::vector<std::uint32_t> cells;
        std::uint64_t recurrences = 0;  // whose source lies here
        std::uint64_t bases = 0;
        std::uint64_t positions = 0;
    };
    bool dense = false;  // step > max_distance + key_length
    std::vector<slice> ring;
    std::int64_t current_slice = 0;  // slice of the next code
    std::int64_t next_window = 0;    // first window not handed over yet
    // The window being summed: slices [next_window, summed_to) are in `sum`.
    std::int64_t summed_to = 0;
    std::vector<std::uint64_t> sum;
    std::uint64_t sum_bases = 0;
    std::uint64_t sum_positions = 0;
    std::uint64_t sum_recurrences = 0;
};

// Prepares a scanner. `step` must divide `length`; both are 1 to 2^31 - 1.
void window_scanner_start(window_scanner& scanner, int key_length, std::int32_t max_distance,
                          std::int64_t length, std::int64_t step);

// Feeds the next `size` codes of the current record; finished windows go to window_done.
void window_scanner_feed(window_scanner& scanner, const base_code* codes, std::size_t size);

// Ends the current record: hands over its remaining windows (those that begin before its end)
// and starts the next record at the next code.
void window_scanner_end_record(window_scanner& scanner);

}  // namespace keydist
