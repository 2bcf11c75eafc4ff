/*
 * Counts how far key-strings lie from their next occurrence and prints the counts as a text
 * report. Text becomes codes, the scan turns codes into cells, the cells are summed into totals,
 * and the report reads both. A reference_counts carries the state between these steps: it must be
 * sized by reference_counts_for before a scan, and reference_sum_totals must run after the last
 * scan and before the report, which takes the totals as they stand. The numbering of
 * reference_key_index_at is undone by letters_of, so the two must change together.
 */
#include "support/reference.h"

#include <cstdarg>
#include <cstdio>
#include <stdexcept>

namespace keydist {

reference_counts reference_counts_for(int key_length, std::int32_t max_distance) {
    reference_counts counts;
    counts.key_length = key_length;
    counts.key_count = 1;
    // Repeated multiplication gives 4^K, so K = 3 gives 64 rows; the signed 32-bit result holds up
    // to K = 15.
    for (int i = 0; i < key_length; ++i) counts.key_count *= 4;
    // Distance 0 gets a column too, though the scan never writes to it, so that a distance is its
    // own column index.
    counts.window = max_distance + 1;
    counts.cells.assign(
        static_cast<std::size_t>(counts.key_count) * static_cast<std::size_t>(counts.window), 0);
    counts.totals.assign(static_cast<std::size_t>(counts.window), 0);
    return counts;
}

std::vector<std::uint8_t> reference_codes_of_fasta(const std::string& text) {
    std::vector<std::uint8_t> codes;
    std::size_t line_start = 0;
    while (line_start < text.size()) {
        std::size_t line_end = text.find('\n', line_start);
        if (line_end == std::string::npos) line_end = text.size();
        // On a blank line this byte is the line feed itself, so the test is within the text and
        // the loop below runs zero times.
        if (text[line_start] != '>') {
            for (std::size_t i = line_start; i < line_end; ++i) {
                switch (text[i]) {
                    case 'A':
                    case 'a':
                        codes.push_back(0);
                        break;
                    case 'C':
                    case 'c':
                        codes.push_back(1);
                        break;
                    case 'G':
                    case 'g':
                        codes.push_back(2);
                        break;
                    case 'T':
                    case 't':
                        codes.push_back(3);
                        break;
                    case 'N':
                    case 'n':
                        codes.push_back(4);
                        break;
                    // A skipped byte leaves no gap in the codes: the bases on both sides of a
                    // carriage return, a line end or a whole header line become neighbours, and a
                    // key-string can span them.
                    default:
                        break;
                }
            }
        }
        line_start = line_end + 1;
    }
    return codes;
}

std::int32_t reference_key_index_at(const std::vector<std::uint8_t>& codes, std::int64_t position,
                                    int key_length) {
    std::int32_t index = 0;
    std::int32_t weight = 1;
    // Works from the last base to the first, so the first weighs most: ACG has the codes 0, 1, 2
    // and gives 2 + 4 * 1 + 16 * 0 = 6. The caller must keep position + key_length within the
    // codes.
    for (int i = key_length - 1; i >= 0; --i) {
        const std::uint8_t code = codes[static_cast<std::size_t>(position + i)];
        // N has no digit in base 4; weighed as 4 it would carry into the next place and yield the
        // number of another key-string.
        if (code == 4) return -1;
        index += weight * code;
        weight *= 4;
    }
    return index;
}

void reference_scan(const std::vector<std::uint8_t>& codes, reference_counts& counts) {
    const int k = counts.key_length;
    // Signed arithmetic makes this negative when there are fewer codes than K, and the loop then
    // does not run.
    const std::int64_t last_start = static_cast<std::int64_t>(codes.size()) - k;
    // Keeps p - b inside the row: with a window of 4000 the farthest candidate is b + 3999, the
    // last column.
    const std::int64_t reach = counts.window - 1;
    for (std::int64_t b = 0; b <= last_start; ++b) {
        const std::int32_t s = reference_key_index_at(codes, b, k);
        if (s < 0) continue;
        std::int64_t e = b + reach;
        if (e > last_start) e = last_start;
        for (std::int64_t p = b + 1; p <= e; ++p) {
            const std::int32_t m = reference_key_index_at(codes, p, k);
            // Going on past an N would pair key-strings from two separate N-free stretches.
            if (m < 0) break;
            if (m == s) {
                // Only the nearest match counts. In AAAAA with K = 3, sources 0 and 1 each add one
                // at distance 1, nothing is added at distance 2, and source 2 has no candidate
                // left.
                ++counts.at(s, static_cast<std::int32_t>(p - b));
                break;
            }
        }
    }
}

// Searches as reference_scan does but on to the last start, and sorts the distance afterwards.
// With max_distance equal to window - 1, recurrences is therefore the number of increments the
// scan makes, and the three outcomes add up to positions.
reference_fates reference_fates_of(const std::vector<std::uint8_t>& codes, int key_length,
                                   std::int64_t max_distance) {
    reference_fates fates;
    const std::int64_t last_start = static_cast<std::int64_t>(codes.size()) - key_length;
    for (std::int64_t b = 0; b <= last_start; ++b) {
        const std::int32_t s = reference_key_index_at(codes, b, key_length);
        if (s < 0) continue;
        ++fates.positions;
        // A real distance is at least 1, so -1 can stand for no match.
        std::int64_t found = -1;
        for (std::int64_t p = b + 1; p <= last_start; ++p) {
            const std::int32_t m = reference_key_index_at(codes, p, key_length);
            if (m < 0) break;
            if (m == s) {
                found = p - b;
                break;
            }
        }
        if (found < 0) {
            ++fates.never_recurring;
        } else if (found <= max_distance) {
            ++fates.recurrences;
        } else {
            ++fates.beyond_window;
        }
    }
    return fates;
}

// Overwrites each total instead of adding to it, so it can be run again after a further scan into
// the same cells.
void reference_sum_totals(reference_counts& counts) {
    for (std::int32_t d = 0; d < counts.window; ++d) {
        std::int32_t sum = 0;
        for (std::int32_t s = 0; s < counts.key_count; ++s) sum += counts.at(s, d);
        counts.totals[static_cast<std::size_t>(d)] = sum;
    }
}

// Uses up its input: the caller must refill scratch before the next selection. For 5, 9, 9 with n
// = 3 the entries are (9, 1), (9, 2), (5, 0), and the passes left over give the floor with index
// 0.
std::array<reference_entry, 12> reference_select_top_twelve(std::vector<std::int64_t>& scratch,
                                                            std::int32_t n) {
    std::array<reference_entry, 12> top{};
    for (int r = 0; r < 12; ++r) {
        std::int64_t maximum = reference_selection_floor;
        std::int32_t chosen = 0;
        for (std::int32_t j = 0; j < n; ++j) {
            // The strict comparison leaves equal values with the lowest index first.
            if (scratch[static_cast<std::size_t>(j)] > maximum) {
                maximum = scratch[static_cast<std::size_t>(j)];
                chosen = j;
            }
        }
        top[static_cast<std::size_t>(r)] = reference_entry{maximum, chosen};
        scratch[static_cast<std::size_t>(chosen)] = reference_selection_floor;
    }
    return top;
}

namespace {

#if defined(__GNUC__)
// Lets the compiler check the arguments against the format, which is parameter 2; the values start
// at parameter 3.
__attribute__((format(printf, 2, 3)))
#endif
void emit(std::string& out, const char* format, ...) {
    char buffer[512];
    std::va_list arguments;
    va_start(arguments, format);
    const int length = std::vsnprintf(buffer, sizeof buffer, format, arguments);
    va_end(arguments);
    // vsnprintf returns the length the full text needs, so 512 or more means the buffer holds a
    // cut text; 511 bytes is the longest write.
    if (length < 0 || static_cast<std::size_t>(length) >= sizeof buffer) {
        throw std::runtime_error("reference_report: write too long");
    }
    out.append(buffer, static_cast<std::size_t>(length));
}

// The K letters of key-string x, first base first.
std::string letters_of(std::int32_t x, int k) {
    const char base_letters[] = "ACGTN";
    std::string digits;
    for (int i = 0; i < k; ++i) {
        // The remainder is 0 to 3, so N is never picked.
        digits.push_back(base_letters[x % 4]);
        x /= 4;
    }
    // The digits come out last base first: 6 with K = 3 gives G, C, A, reversed to ACG. Leading
    // A's are zero digits, which is why K must be passed in.
    return std::string(digits.rbegin(), digits.rend());
}

// The length of the letters selects the format, so it stands for K. Eight is the least width of
// the number; a longer one pushes the rest of the row to the right.
void emit_ranked_key_string(std::string& out, long value, const std::string& l) {
    switch (l.size()) {
        case 3:
            emit(out, "%8ld(%c%c%c)", value, l[0], l[1], l[2]);
            break;
        case 4:
            emit(out, "%8ld(%c%c%c%c)", value, l[0], l[1], l[2], l[3]);
            break;
        case 5:
            emit(out, "%8ld(%c%c%c%c%c)", value, l[0], l[1], l[2], l[3], l[4]);
            break;
        case 6:
            emit(out, "%8ld(%c%c%c%c%c%c)", value, l[0], l[1], l[2], l[3], l[4], l[5]);
            break;
        default:
            throw std::runtime_error("reference_report: K must be 3 to 6");
    }
}

// The line feed comes before the letters because rows of this report open with one instead of
// closing with it.
void emit_row_key_string(std::string& out, const std::string& l) {
    switch (l.size()) {
        case 3:
            emit(out, "\n%c%c%c", l[0], l[1], l[2]);
            break;
        case 4:
            emit(out, "\n%c%c%c%c", l[0], l[1], l[2], l[3]);
            break;
        case 5:
            emit(out, "\n%c%c%c%c%c", l[0], l[1], l[2], l[3], l[4]);
            break;
        case 6:
            emit(out, "\n%c%c%c%c%c%c", l[0], l[1], l[2], l[3], l[4], l[5]);
            break;
        default:
            throw std::runtime_error("reference_report: K must be 3 to 6");
    }
}

}  // namespace

std::string reference_report(const std::string& genome_file_name, const reference_counts& counts) {
    // The loops below run over 4000 distances whatever the window; a narrower one would take them
    // past the totals and into the next row's cells.
    if (counts.window != 4000) throw std::runtime_error("reference_report: window must be 4000");
    const long k = counts.key_length;
    const std::int32_t q = counts.key_count;
    const char* const name = genome_file_name.c_str();
    const auto& totals = counts.totals;
    // Shared by both rankings: 4096 slots hold the 4^6 key-strings of the largest K that can be
    // printed, and the 4000 distances need fewer.
    std::vector<std::int64_t> scratch(4096);
    std::string out;

    emit(out, "\nFrequencies of Distances of Key-strings with %ld Bases in Genome File %s", k,
         name);
    emit(out,
         "\n====================================================================================");
    emit(out, "\n\nTable of Results:");
    emit(out, "\n-----------------");
    emit(out, "\n\nFrequencies(Distances) ...");
    emit(out, "\n======================-------------------------------------------------------");
    for (long m = 0; m < 400; ++m) {
        emit(out, "\n");
        for (long t = 0; t < 10; ++t) {
            // Distances run down the columns, 400 to each: row m = 1 shows 1, 401, 801 and so on
            // to 3601.
            const long d = 400 * t + m;
            emit(out, "%8ld(%4ld)", static_cast<long>(totals[static_cast<std::size_t>(d)]), d);
        }
    }
    emit(out, "\n======================-------------------------------------------------------");
    emit(out, "\n\n\n");

    emit(out, "\n%ld-bases Key-strings with Maximal Frequencies for Series of Distances", k);
    emit(out, "\n(in Genome File -%s-)", name);
    emit(out, "\n===========================================================================");
    emit(out, "\n\nTable of Results:");
    emit(out, "\n-----------------");
    emit(out, "\n\nDistances    Frequencies(Key-strings) ...");
    emit(out, "\n=========----========================----------------------------------------");
    for (std::int32_t d = 0; d < 4000; ++d) {
        emit(out, "\n%4ld", static_cast<long>(d));
        // Filled afresh for each distance, since the selection leaves the floor in the slots it
        // chose.
        for (std::int32_t s = 0; s < q; ++s) scratch[static_cast<std::size_t>(s)] = counts.at(s, d);
        // Zero lies above the floor and is ranked too: a distance without counts lists key-strings
        // 0 to 11, for K = 3 from AAA, AAC, AAG onwards.
        for (const reference_entry& entry : reference_select_top_twelve(scratch, q)) {
            emit_ranked_key_string(out, static_cast<long>(entry.value),
                                   letters_of(entry.index, counts.key_length));
        }
    }
    emit(out, "\n=========----========================----------------------------------------");
    emit(out, "\n\n\n");

    emit(out, "\nDistances with Maximal Frequencies for Series of Key-strings with %ld Bases", k);
    emit(out, "\n(in Genome File -%s-)", name);
    emit(out, "\n===========================================================================");
    emit(out, "\n\nTable of Results:");
    emit(out, "\n-----------------");
    emit(out, "\n\nKey-strings    Frequencies(Distances) ...");
    emit(out, "\n===========----======================----------------------------------------");
    for (std::int32_t s = 0; s < q; ++s) {
        emit_row_key_string(out, letters_of(s, counts.key_length));
        for (std::int32_t j = 0; j < 4000; ++j)
            scratch[static_cast<std::size_t>(j)] = counts.at(s, j);
        // Only the first 4000 slots are ranked; with K = 6 the last 96 still hold values from the
        // table before.
        for (const reference_entry& entry : reference_select_top_twelve(scratch, 4000)) {
            emit(out, "%8ld(%4ld)", static_cast<long>(entry.value), static_cast<long>(entry.index));
        }
    }
    emit(out, "\n===========----======================----------------------------------------");
    emit(out, "\n");
    return out;
}

}  // namespace keydist
