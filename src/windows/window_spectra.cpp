/*
 * Turns a stream of base codes into one distance spectrum per window, without ever holding a
 * record. After window_scanner_start, window_scanner_feed may be called any number of times for a
 * record, and window_scanner_end_record closes it. The feed looks up each key-string's previous
 * start in last_seen and notes the distance in the slice of that earlier start. hand_over_window
 * keeps a running sum: it adds the slices entering a window, passes the sum to window_done and
 * subtracts the slice that leaves. The dense flag fixes the meaning of a slice's cells, so
 * filling, summing and clearing must agree on it.
 */
#include "windows/window_spectra.h"

#include <algorithm>
#include <limits>

namespace keydist {

namespace {

// Half the minimum, so that start - earlier cannot overflow for a key-string not met yet. Being
// negative, it is also below any run_start and never counts as a recurrence.
constexpr std::int64_t never_seen = std::numeric_limits<std::int64_t>::min() / 2;

window_scanner::slice& slice_at(window_scanner& scanner, std::int64_t index) {
    return scanner.ring[static_cast<std::size_t>(index) % scanner.ring.size()];
}

// Readies a ring slot for reuse, allocating only when the size differs. Sparse cells keep their
// old values, since only the first `recurrences` of them are read; step cells suffice because a
// source has at most one nearest later recurrence.
void clear_slice(window_scanner& scanner, window_scanner::slice& slice) {
    const std::size_t size = scanner.dense ? static_cast<std::size_t>(scanner.max_distance) + 1
                                           : static_cast<std::size_t>(scanner.step);
    if (slice.cells.size() != size) {
        slice.cells.assign(size, 0);
    } else if (scanner.dense) {  // cell 0 collects the key-strings not counted
        std::fill(slice.cells.begin(), slice.cells.end(), 0);
    }
    slice.recurrences = 0;
    slice.bases = 0;
    slice.positions = 0;
}

// Global position of the first code after which window `index` of the current record can gain
// nothing more: its last source's farthest recurrence has been read whole.
std::int64_t completion_of(const window_scanner& scanner, std::int64_t index) {
    // The last source starts at length - 1 in the window, its recurrence at most max_distance
    // later, and that ends key_length - 1 further on. With length 10, max_distance 4 and
    // key_length 3, window 0 completes at code 15: source 9, recurrence 13 to 15.
    return scanner.record_origin + index * scanner.step + scanner.length + scanner.max_distance +
           scanner.key_length - 2;
}

// Hands over the next window, whose slices up to `last_slice` exist, and drops its first slice.
void hand_over_window(window_scanner& scanner, std::int64_t last_slice, std::int64_t record_end) {
    const std::int64_t index = scanner.next_window;
    // At a record's end the window may reach past the last slice; those ring slots hold nothing of
    // this window and must not be added.
    const std::int64_t end_slice = std::min(index + scanner.slices_per_window, last_slice + 1);
    std::uint64_t* const sum = scanner.sum.data();
    // Slices shared with the window before are already in the sum. With length 10 and step 5,
    // window 0 adds slices 0 and 1 and drops 0, then window 1 adds only slice 2.
    for (; scanner.summed_to < end_slice; ++scanner.summed_to) {
        window_scanner::slice& slice = slice_at(scanner, scanner.summed_to);
        if (scanner.dense) {
            std::uint64_t recurrences = 0;
            for (std::size_t d = 1; d < scanner.sum.size(); ++d) {
                sum[d] += slice.cells[d];
                recurrences += slice.cells[d];
            }
            // Stored in the slice as well, because the same number is subtracted when the slice
            // leaves the sum.
            slice.recurrences = recurrences;
        } else {
            for (std::uint64_t r = 0; r < slice.recurrences; ++r) ++sum[slice.cells[r]];
        }
        scanner.sum_bases += slice.bases;
        scanner.sum_positions += slice.positions;
        scanner.sum_recurrences += slice.recurrences;
    }
    window_spectrum window;
    window.record = scanner.record;
    window.start = index * scanner.step;
    window.end = std::min(window.start + scanner.length, record_end);
    window.bases = scanner.sum_bases;
    window.positions = scanner.sum_positions;
    window.recurrences = scanner.sum_recurrences;
    // Points at the running sum itself, which changes as soon as window_done returns; a receiver
    // that needs the counts later must copy them.
    window.counts = &scanner.sum;
    if (scanner.window_done != nullptr) scanner.window_done(scanner.context, window);

    // The subtraction is exact only because a slice's cells no longer change once it has been
    // summed, which completion_of ensures during the feed.
    const window_scanner::slice& first = slice_at(scanner, index);
    if (scanner.dense) {
        for (std::size_t d = 1; d < scanner.sum.size(); ++d) sum[d] -= first.cells[d];
    } else {
        for (std::uint64_t r = 0; r < first.recurrences; ++r) --sum[first.cells[r]];
    }
    scanner.sum_bases -= first.bases;
    scanner.sum_positions -= first.positions;
    scanner.sum_recurrences -= first.recurrences;
    scanner.next_window = index + 1;
}

}  // namespace

// Resets all scanning state but leaves window_done and context as the caller set them.
void window_scanner_start(window_scanner& scanner, int key_length, std::int32_t max_distance,
                          std::int64_t length, std::int64_t step) {
    scanner.key_length = key_length;
    scanner.max_distance = max_distance;
    scanner.length = length;
    scanner.step = step;
    scanner.slices_per_window = length / step;
    scanner.key_mask = static_cast<std::uint32_t>(key_count_for(key_length) - 1);
    scanner.rolling = 0;
    scanner.valid = 0;
    scanner.position = 0;
    scanner.record_origin = 0;
    scanner.run_start = 0;
    scanner.last_seen.assign(static_cast<std::size_t>(key_count_for(key_length)), never_seen);
    scanner.record = 0;
    // The slices from the oldest open window to the newest code (see completion_of), and one
    // more for the slice that opens as a window completes.
    const std::int64_t open_slices = (length + max_distance + key_length) / step + 3;
    scanner.dense = step > static_cast<std::int64_t>(max_distance) + key_length;
    scanner.ring.assign(static_cast<std::size_t>(open_slices), window_scanner::slice{});
    for (window_scanner::slice& slice : scanner.ring) clear_slice(scanner, slice);
    scanner.current_slice = 0;
    scanner.next_window = 0;
    scanner.summed_to = 0;
    scanner.sum.assign(static_cast<std::size_t>(max_distance) + 1, 0);
    scanner.sum_bases = 0;
    scanner.sum_positions = 0;
    scanner.sum_recurrences = 0;
}

namespace {

// Works in runs that cross neither a slice boundary nor the completion of the next window, so both
// are tested once per run and not per code. Scan state is copied to locals and written back after
// each run.
template <bool dense>
void feed_codes(window_scanner& scanner, const base_code* codes, std::size_t size) {
    const std::int32_t key_length = scanner.key_length;
    const std::int64_t max_distance = scanner.max_distance;
    const std::int64_t step = scanner.step;
    const std::uint32_t key_mask = scanner.key_mask;
    const std::int64_t origin = scanner.record_origin;
    std::int64_t* const last_seen = scanner.last_seen.data();
    std::size_t i = 0;
    while (i < size) {
        std::int64_t position = scanner.position;
        std::int64_t slice_start = origin + scanner.current_slice * step;
        // A slice opens only when a code for it arrives, so a record ending exactly on a boundary
        // leaves no empty slice behind.
        if (position == slice_start + step) {
            ++scanner.current_slice;
            slice_start += step;
            clear_slice(scanner, slice_at(scanner, scanner.current_slice));
        }
        const std::int64_t completion = completion_of(scanner, scanner.next_window);
        // The position never exceeds the completion here, as a window is handed over right after
        // its completing code and the next completes step codes later. Each run therefore has at
        // least one code.
        const std::int64_t until = std::min(slice_start + step, completion + 1);
        const std::size_t run = std::min(size - i, static_cast<std::size_t>(until - position));
        window_scanner::slice& current = slice_at(scanner, scanner.current_slice);
        // For slice 0 the index is -1 and lands on an unrelated slot. No source lies before the
        // record, so a dense scan touches only that slot's cell 0 and a sparse one nothing.
        window_scanner::slice& previous = slice_at(scanner, scanner.current_slice - 1);
        std::uint32_t* const current_cells = current.cells.data();
        std::uint32_t* const previous_cells = previous.cells.data();
        std::uint32_t rolling = scanner.rolling;
        std::int32_t valid = scanner.valid;
        std::int64_t run_start = scanner.run_start;
        std::uint64_t bases = 0;
        std::uint64_t positions = 0;
        // Past the first K - 1 codes of the slice every key-string begins in it: dense slices
        // take those codes in a loop of their own with less to keep track of.
        const std::size_t stop = i + run;
        // With key_length 4 and a slice starting at 100, codes 100 to 102 end key-strings begun at
        // 97 to 99, and code 103 ends the first one begun in the slice. A run resumed at 102 has
        // one such code left, one resumed at 110 none.
        const std::size_t general_stop =
            dense ? std::min(stop, i + static_cast<std::size_t>(std::max<std::int64_t>(
                                           0, slice_start + key_length - 1 - position)))
                  : stop;
        for (; i < general_stop; ++i, ++position) {
            const base_code code = codes[i];
            if (code > code_t) {
                // rolling needs no reset: by the time key_length valid codes have followed, the
                // mask has pushed out the older ones.
                valid = 0;
                run_start = position + 1;
                continue;
            }
            ++bases;
            rolling = ((rolling << 2) | code) & key_mask;
            // valid stops at key_length. With key_length 3, the first two codes after an N are
            // skipped and the third completes a key-string.
            if (valid < key_length && ++valid < key_length) continue;
            const std::int64_t start = position - key_length + 1;
            if (start >= slice_start) {
                ++positions;
            } else {
                // A base belongs to the slice it lies in, but a key-string to the slice where it
                // begins, which may be an earlier one when it straddles the boundary.
                ++slice_at(scanner, (start - origin) / step).positions;
            }
            const std::int64_t earlier = last_seen[rolling];
            // Stored even when the recurrence is not counted, so that the next occurrence is
            // measured from the nearest one.
            last_seen[rolling] = start;
            const std::int64_t distance = start - earlier;
            if constexpr (dense) {
                // No branch on whether the key-string recurs within reach, which goes either way
                // at random: an uncounted one lands in cell 0, which is never read. A source
                // lies in this slice or the one before (step > max_distance + key_length).
                const bool counted = (earlier >= run_start) & (distance <= max_distance);
                std::uint32_t* const cells =
                    earlier >= slice_start ? current_cells : previous_cells;
                ++cells[counted ? distance : 0];
            } else {
                if (earlier < run_start || distance > max_distance) continue;
                // Short slices can put the source several slices back; the division is left to
                // sources older than the previous slice.
                window_scanner::slice& source = earlier >= slice_start ? current
                                                : earlier >= slice_start - step
                                                    ? previous
                                                    : slice_at(scanner, (earlier - origin) / step);
                source.cells[static_cast<std::size_t>(source.recurrences++)] =
                    static_cast<std::uint32_t>(distance);
            }
        }
        if constexpr (dense) {
            // The same for the rest of the run, the start of each key-string followed instead
            // of its last base, the N counted instead of the bases.
            std::int64_t start = position - key_length + 1;
            const std::size_t first = i;
            std::uint64_t n_codes = 0;
            for (; i < stop; ++i, ++start) {
                const base_code code = codes[i];
                if (code > code_t) {
                    valid = 0;
                    // The same value as position + 1 in the loop above: with key_length 4, an N at
                    // 110 has start 107 and the new stretch begins at 111.
                    run_start = start + key_length;
                    ++n_codes;
                    continue;
                }
                rolling = ((rolling << 2) | code) & key_mask;
                if (valid < key_length && ++valid < key_length) continue;
                ++positions;
                const std::int64_t earlier = last_seen[rolling];
                last_seen[rolling] = start;
                const std::int64_t distance = start - earlier;
                const bool counted = (earlier >= run_start) & (distance <= max_distance);
                std::uint32_t* const cells =
                    earlier >= slice_start ? current_cells : previous_cells;
                ++cells[counted ? distance : 0];
            }
            bases += (i - first) - n_codes;
            // Recovers the position of the next code, which this loop did not keep.
            position = start + key_length - 1;
        }
        // The totals must reach the slice before the hand-over below, which may read them.
        current.bases += bases;
        current.positions += positions;
        scanner.rolling = rolling;
        scanner.valid = valid;
        scanner.run_start = run_start;
        scanner.position = position;
        if (position == completion + 1) {
            // The completing code lies past the window's end, so the window has its full length
            // and no record end to cut it.
            hand_over_window(scanner, scanner.current_slice,
                             std::numeric_limits<std::int64_t>::max());
        }
    }
}

}  // namespace

void window_scanner_feed(window_scanner& scanner, const base_code* codes, std::size_t size) {
    if (scanner.dense) {
        feed_codes<true>(scanner, codes, size);
    } else {
        feed_codes<false>(scanner, codes, size);
    }
}

void window_scanner_end_record(window_scanner& scanner) {
    const std::int64_t record_length = scanner.position - scanner.record_origin;
    const std::int64_t last_slice = scanner.current_slice;
    // These windows never reached their completion. With length 10, step 5 and a record of 12
    // bases, windows can start at 0, 5 and 10 and end at 10, 12 and 12; an empty record gives
    // none.
    while (scanner.next_window * scanner.step < record_length) {
        hand_over_window(scanner, last_slice, record_length);
    }
    for (std::int64_t j = scanner.next_window; j <= last_slice; ++j)
        clear_slice(scanner, slice_at(scanner, j));
    std::fill(scanner.sum.begin(), scanner.sum.end(), 0);
    scanner.sum_bases = 0;
    scanner.sum_positions = 0;
    scanner.sum_recurrences = 0;
    // Moving the origin and run_start to the next code puts every entry of last_seen before the
    // new stretch, so the table need not be cleared between records.
    scanner.record_origin = scanner.position;
    scanner.run_start = scanner.position;
    scanner.valid = 0;
    scanner.current_slice = 0;
    scanner.next_window = 0;
    scanner.summed_to = 0;
    // The feed clears a slice only on crossing into it, which never happens for slice 0.
    clear_slice(scanner, slice_at(scanner, 0));
    ++scanner.record;
}

}  // namespace keydist
