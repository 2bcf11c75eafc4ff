/*
 * Computes windowed recurrence counts by brute force, one record at a time. A first pass lists the
 * record's windows and counts their bases. A second pass finds the nearest recurrence of the
 * key-string at each position and credits it to the windows of that record which hold the
 * position.
 */
#include "support/window_reference.h"

#include "support/reference.h"

namespace keydist {

std::vector<reference_window> reference_windows(
    const std::vector<std::vector<std::uint8_t>>& records, int key_length,
    std::int64_t max_distance, std::int64_t length, std::int64_t step) {
    std::vector<reference_window> windows;
    for (std::size_t r = 0; r < records.size(); ++r) {
        const std::vector<std::uint8_t>& codes = records[r];
        const std::int64_t size = static_cast<std::int64_t>(codes.size());
        const std::size_t first = windows.size();
        // step must be above 0 or the loop would not end. With size 10, length 4 and step 3 the
        // windows are 0-4, 3-7, 6-10 and 9-10.
        for (std::int64_t start = 0; start < size; start += step) {
            reference_window window;
            window.record = r;
            window.start = start;
            window.end = start + length < size ? start + length : size;
            window.counts.assign(static_cast<std::size_t>(max_distance) + 1, 0);
            for (std::int64_t p = window.start; p < window.end; ++p) {
                if (codes[static_cast<std::size_t>(p)] != 4) ++window.bases;
            }
            windows.push_back(window);
        }
        for (std::int64_t p = 0; p + key_length <= size; ++p) {
            const std::int32_t key = reference_key_index_at(codes, p, key_length);
            if (key < 0) continue;
            std::int64_t found = 0;
            for (std::int64_t d = 1; d <= max_distance && p + d + key_length <= size; ++d) {
                const std::int32_t candidate = reference_key_index_at(codes, p + d, key_length);
                if (candidate < 0) break;  // an N between: no recurrence
                if (candidate == key) {
                    found = d;
                    break;
                }
            }
            for (std::size_t w = first; w < windows.size(); ++w) {
                // Only the source has to lie in the window; its key-string and the recurrence may
                // run past the window's end.
                if (p < windows[w].start || p >= windows[w].end) continue;
                // Sources without a recurrence count here too, while counts[0] stays 0.
                ++windows[w].positions;
                if (found > 0) ++windows[w].counts[static_cast<std::size_t>(found)];
            }
        }
    }
    return windows;
}

}  // namespace keydist
