// Fuzz target: the work along the genome on short generated genomes: the window spectra, the
// tandem arrays and the record walk, fed the records in pieces as the counter hands them on.
//  - every window is what the literal reference of the tests (support/window_reference.h) lists:
//    the same windows in order, with the same bases, positions and counts; its recurrences are
//    the sum of its counts;
//  - arrays lie inside their record, come in genome order without overlapping, have a period of
//    1 to D bases (a higher order, when named, longer than it), a consensus of one unit, a score
//    and copies at least the minimum, an identity in 0 .. 100;
//  - the walk's records have the records' lengths and N counts.
//
// Input: four control bytes, then the genome, one instruction a byte:
//   0x00-0xEF: the base (byte & 3); 0xF0-0xF7: 1 to 8 N; 0xF8-0xFD u c m: the last 1 + u % 48
//   codes copied 2 + c % 24 times over (a tandem array), every (m % 16)-th base of the copies
//   changed (none when 0); 0xFE-0xFF: the record ends (0xFF: an empty record follows it too,
//   as a file ending in a header gives).
//   byte 0: key length of the windows (1 to 6, bits 0-2), of the arrays (4 to 8, bits 3-5).
//   byte 1: D, 1 to 64 (bits 0-5); the pieces fed (bits 6-7: 1, 7, 100 bases or whole records).
//   byte 2: window length - 1; byte 3: which of its divisors is the step (bits 0-4). Bits 5-7
//     of byte 3 and 6-7 of byte 0 all set: a new array caller runs beside the one reused from
//     input to input.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_check.h"
#include "support/window_reference.h"
#include "windows/record_walk.h"
#include "windows/tandem_arrays.h"
#include "windows/window_spectra.h"

namespace {

using keydist::base_code;
using record_codes = std::vector<std::vector<std::uint8_t>>;

constexpr std::size_t most_codes = 4000;

record_codes generated_genome(const std::uint8_t* data, std::size_t size) {
    record_codes records(1);
    std::size_t total = 0;
    for (std::size_t i = 0; i < size && total < most_codes; ++i) {
        std::vector<std::uint8_t>& codes = records.back();
        const std::size_t before = codes.size();
        const std::uint8_t byte = data[i];
        if (byte < 0xF0) {
            codes.push_back(byte & 3);
        } else if (byte < 0xF8) {
            codes.insert(codes.end(), static_cast<std::size_t>(byte - 0xEF), keydist::code_n);
        } else if (byte < 0xFE) {
            if (i + 3 >= size) break;
            const std::size_t unit = 1 + data[i + 1] % 48;
            const std::size_t copies = 2 + data[i + 2] % 24;
            const std::size_t change = data[i + 3] % 16;
            i += 3;
            if (codes.size() < unit) continue;
            const std::size_t from = codes.size() - unit;
            for (std::size_t j = 0; j < unit * copies && total + j < most_codes; ++j) {
                std::uint8_t code = codes[from + j % unit];
                if (change != 0 && j % change == change - 1)
                    code = static_cast<std::uint8_t>((code + 1) & 3);
                codes.push_back(code);
            }
        } else {
            records.emplace_back();
            if (byte == 0xFF) records.emplace_back();
            continue;  // `codes` is gone with the vector's old storage
        }
        total += codes.size() - before;
    }
    return records;
}

struct collected {
    std::vector<keydist::reference_window> windows;
    std::vector<keydist::tandem_array> arrays;
};

void on_window(void* context, const keydist::window_spectrum& window) {
    keydist::reference_window copy;
    copy.record = window.record;
    copy.start = window.start;
    copy.end = window.end;
    copy.bases = window.bases;
    copy.positions = window.positions;
    copy.counts = *window.counts;
    std::uint64_t sum = 0;
    for (const std::uint64_t count : copy.counts) sum += count;
    FUZZ_CHECK(sum == window.recurrences);
    static_cast<collected*>(context)->windows.push_back(copy);
}

void on_array(void* context, const keydist::tandem_array& array) {
    static_cast<collected*>(context)->arrays.push_back(array);
}

bool same_window(const keydist::reference_window& a, const keydist::reference_window& b) {
    return a.record == b.record && a.start == b.start && a.end == b.end && a.bases == b.bases &&
           a.positions == b.positions && a.counts == b.counts;
}

void check_arrays(const std::vector<keydist::tandem_array>& arrays, const record_codes& records,
                  std::int32_t max_period) {
    for (std::size_t i = 0; i < arrays.size(); ++i) {
        const keydist::tandem_array& a = arrays[i];
        FUZZ_CHECK(a.record < records.size());
        const auto length = static_cast<std::int64_t>(records[a.record].size());
        FUZZ_CHECK(0 <= a.start && a.start < a.end && a.end <= length);
        FUZZ_CHECK(a.period >= 1 && a.period <= max_period);
        FUZZ_CHECK(a.higher_order == 0 || a.higher_order > a.period);
        FUZZ_CHECK(a.consensus.size() == static_cast<std::size_t>(a.period));
        for (const char c : a.consensus) {
            FUZZ_CHECK(c == 'A' || c == 'C' || c == 'G' || c == 'T' || c == 'N');
        }
        FUZZ_CHECK(a.score >= keydist::array_min_score);
        FUZZ_CHECK(static_cast<double>(a.end - a.start) >= keydist::array_min_copies * a.period);
        FUZZ_CHECK(a.identity >= 0 && a.identity <= 100);
        if (i > 0) {
            const keydist::tandem_array& before = arrays[i - 1];
            FUZZ_CHECK(before.record < a.record ||
                       (before.record == a.record && before.end <= a.start));
        }
    }
}

// Feeds `codes` to `feed` in pieces of at most `largest` codes.
template <typename Feed>
void in_pieces(const std::vector<std::uint8_t>& codes, std::size_t largest, Feed feed) {
    std::vector<base_code> piece;
    for (std::size_t done = 0; done < codes.size();) {
        const std::size_t n = std::min(largest, codes.size() - done);
        // An exact-size copy, so that a read past the piece is caught.
        piece.assign(codes.begin() + static_cast<long>(done),
                     codes.begin() + static_cast<long>(done + n));
        piece.shrink_to_fit();
        feed(piece.data(), n);
        done += n;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    const int key_length = 1 + (data[0] & 7) % 6;
    const int array_key_length = 4 + (data[0] >> 3 & 7) % 5;
    const std::int32_t max_distance = 1 + (data[1] & 63);
    const std::size_t pieces[4] = {1, 7, 100, most_codes};
    const std::size_t largest_piece = pieces[data[1] >> 6];
    const std::int64_t length = 1 + data[2];
    std::vector<std::int64_t> divisors;
    for (std::int64_t d = 1; d <= length; ++d) {
        if (length % d == 0) divisors.push_back(d);
    }
    const std::int64_t step = divisors[(data[3] & 31) % divisors.size()];
    const record_codes records = generated_genome(data + 4, size - 4);

    collected got;
    keydist::window_scanner scanner;
    keydist::window_scanner_start(scanner, key_length, max_distance, length, step);
    scanner.window_done = on_window;
    scanner.context = &got;
    // The arrays' ring is megabytes: one caller serves every input, started again each time.
    // About one input in 32 also runs a new caller, which must find the same arrays.
    static keydist::tandem_array_caller arrays;
    keydist::tandem_array_caller_start(arrays, max_distance, array_key_length);
    arrays.array_done = on_array;
    arrays.context = &got;
    const bool compare_fresh = (data[3] & 0xE0) == 0xE0 && (data[0] & 0xC0) == 0xC0;
    collected fresh_got;
    keydist::tandem_array_caller fresh;
    if (compare_fresh) {
        keydist::tandem_array_caller_start(fresh, max_distance, array_key_length);
        fresh.array_done = on_array;
        fresh.context = &fresh_got;
    }
    keydist::record_walk walk;
    for (std::size_t r = 0; r < records.size(); ++r) {
        keydist::record_walk_header(walk);
        in_pieces(records[r], largest_piece, [&](const base_code* codes, std::size_t n) {
            keydist::window_scanner_feed(scanner, codes, n);
            keydist::tandem_array_caller_feed(arrays, codes, n);
            if (compare_fresh) keydist::tandem_array_caller_feed(fresh, codes, n);
            keydist::record_walk_codes(walk, codes, n);
        });
        keydist::window_scanner_end_record(scanner);
        keydist::tandem_array_caller_end_record(arrays);
        if (compare_fresh) keydist::tandem_array_caller_end_record(fresh);
        FUZZ_CHECK(walk.ordinal == r);
        FUZZ_CHECK(walk.length == static_cast<std::int64_t>(records[r].size()));
        FUZZ_CHECK(walk.n_bases == static_cast<std::uint64_t>(std::count(
                                       records[r].begin(), records[r].end(), keydist::code_n)));
    }

    const std::vector<keydist::reference_window> expected =
        keydist::reference_windows(records, key_length, max_distance, length, step);
    FUZZ_CHECK(got.windows.size() == expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        FUZZ_CHECK(same_window(got.windows[i], expected[i]));
    }
    check_arrays(got.arrays, records, max_distance);
    if (compare_fresh) {
        FUZZ_CHECK(fresh_got.arrays.size() == got.arrays.size());
        for (std::size_t i = 0; i < got.arrays.size(); ++i) {
            const keydist::tandem_array& a = got.arrays[i];
            const keydist::tandem_array& b = fresh_got.arrays[i];
            FUZZ_CHECK(a.record == b.record && a.start == b.start && a.end == b.end &&
                       a.period == b.period && a.higher_order == b.higher_order &&
                       a.score == b.score && a.identity == b.identity &&
                       a.consensus == b.consensus);
        }
    }
    return 0;
}
