/*
 * Parses FASTQ text that arrives in pieces of any size, as a state machine over the parts of a
 * record. Each pass of scan_fastq_text takes one line, or the fragment of it in this piece: the
 * line's first byte may change the part, the bytes are used as that part requires, and end_line
 * picks what follows at the line feed. All that is needed to resume in mid-line is kept in
 * fastq_scan_state, so pieces must come in text order, with fastq_scan_finish after the last. Once
 * state.error is set, later scans write nothing.
 */
#include "sequence/fastq_scan.h"

#include <algorithm>
#include <cstring>

namespace keydist {

namespace {

using part = fastq_scan_state::part;

std::string at_line(const fastq_scan_state& state) {
    return "line " + std::to_string(state.line_number) + ": ";
}

// The line that just ended: its length without a CR before the line feed.
std::uint64_t line_length(const fastq_scan_state& state) {
    // "ACGT" and a CR make line_bytes 5 and the length 4. The subtraction cannot wrap: last_was_cr
    // is set only after a byte has been counted, and both are reset together.
    return state.line_bytes - (state.last_was_cr ? 1 : 0);
}

// What follows the line that just ended. Returns false with state.error set.
bool end_line(fastq_scan_state& state) {
    const std::uint64_t length = line_length(state);
    switch (state.at) {
        case part::before_record:  // an empty line
        case part::separator:
            if (state.at == part::separator) {
                state.at = part::quality;
                state.quality_bytes = 0;
            }
            break;
        case part::header:
            state.at = part::sequence;
            state.sequence_bytes = 0;
            break;
        case part::sequence:
            state.sequence_bytes += length;
            // The part stays at sequence, so further lines add up until one begins with '+'.
            break;
        case part::quality:
            state.quality_bytes += length;
            // Totals are compared, not single lines. Sequence lines of 4 and 2 make 6: quality
            // lines of 3 and 3 close the record, while 3 and 4 make 7 and fail.
            if (state.quality_bytes > state.sequence_bytes) {
                state.error = at_line(state) + "the quality lines hold more characters (" +
                              std::to_string(state.quality_bytes) + ") than the sequence (" +
                              std::to_string(state.sequence_bytes) + ")";
                return false;
            }
            // Tested only when a quality line ends, so a record without bases still needs its one
            // empty quality line.
            if (state.quality_bytes == state.sequence_bytes) state.at = part::before_record;
            break;
    }
    ++state.line_number;
    state.line_bytes = 0;
    state.last_was_cr = false;
    state.at_line_start = true;
    return true;
}

void note_record(std::vector<std::size_t>& record_starts, std::size_t offset) {
    // A record without bases leaves the offset where it was, so the next record would repeat it;
    // comparing with the last entry is enough because offsets never fall during a scan.
    if (record_starts.empty() || record_starts.back() != offset) record_starts.push_back(offset);
}

}  // namespace

std::size_t scan_fastq_text(fastq_scan_state& state, const unsigned char* text, std::size_t size,
                            base_code* out, std::size_t out_offset,
                            std::vector<std::size_t>& record_starts) {
    std::size_t written = 0;
    std::size_t i = 0;
    if (!state.error.empty()) return 0;
    while (i < size) {
        // False when a piece resumes in mid-line, so an '@' or '+' that merely comes first in a
        // piece is not taken for the start of a line.
        if (state.at_line_start) {
            const unsigned char first = text[i];
            if (state.at == part::before_record && first != '\n' && first != '\r') {
                if (first != '@') {
                    state.error = at_line(state) + "a record does not begin with '@'";
                    return written;
                }
                state.at = part::header;
                state.record_line = state.line_number;
                ++state.records;
                note_record(record_starts, out_offset + written);
                naming_header(state.naming);
            } else if (state.at == part::sequence && first == '+') {
                state.at = part::separator;
            }
            state.at_line_start = false;
        }
        const void* line_feed = std::memchr(text + i, '\n', size - i);
        const std::size_t end =
            line_feed == nullptr
                ? size
                : static_cast<std::size_t>(static_cast<const unsigned char*>(line_feed) - text);
        if (state.at == part::header && state.naming.in_word) {
            // The name follows the '@' that begins the line.
            const std::size_t from = std::min(end, i + (state.line_bytes == 0 ? 1 : 0));
            (void)naming_read(state.naming, text, from, end, line_feed != nullptr);
        }
        if (state.at == part::sequence) {
            if (state.sample != nullptr) sample_sequence_bytes(*state.sample, text + i, end - i);
            const base_code* const table = state.table;
            base_code* const dest = out + written;
            std::size_t n = 0;
            for (std::size_t j = i; j < end; ++j) {
                const base_code code = table[text[j]];
                // Every code is stored, but n advances only past bases, so the next code
                // overwrites one that is not a base. If the third of four bytes is no base, the
                // fourth lands in dest[2]. At most one code is kept per byte, so `size` codes of
                // room are enough.
                dest[n] = code;
                n += code != not_a_base;
            }
            written += n;
            if (n > 0) naming_bases(state.naming);
        } else if (state.at == part::before_record && end > i) {
            // Only CRs may stand on an empty line; anything else must begin a record.
            for (std::size_t j = i; j < end; ++j) {
                if (text[j] != '\r') {
                    state.error = at_line(state) + "a record does not begin with '@'";
                    return written;
                }
            }
        }
        // An empty fragment must leave last_was_cr alone: when a CR ends one piece and its line
        // feed opens the next, the CR still has to be taken off the length.
        if (end > i) {
            state.line_bytes += end - i;
            state.last_was_cr = text[end - 1] == '\r';
        }
        if (line_feed == nullptr) return written;
        if (!end_line(state)) return written;
        i = end + 1;
    }
    return written;
}

bool fastq_scan_finish(fastq_scan_state& state) {
    if (!state.error.empty()) return false;
    if (!state.at_line_start) {
        // The last line has no line feed: it ends with the text.
        const part before = state.at;
        // A last quality line without a line feed is counted here and can still complete its
        // record.
        if (!end_line(state)) return false;
        if (before == part::before_record) return true;
    }
    if (state.at == part::before_record) return true;
    state.error = "the text ends inside the record of line " + std::to_string(state.record_line);
    return false;
}

}  // namespace keydist
