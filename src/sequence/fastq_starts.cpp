/*
 * Searches text for a line from which whole four-line records can be read, keeping no state
 * between calls. find_fastq_start goes line by line and gives those that open with '@' to
 * check_fastq_start, which reads ahead through line_at until enough records fit, something
 * contradicts them or the bytes run out. Running out while the text goes on is undecided: the
 * search then stops at that line, and the caller repeats it from there with more text.
 */
#include "sequence/fastq_starts.h"

#include <cstring>

namespace keydist {

namespace {

struct line {
    std::size_t begin = 0;
    std::size_t length = 0;  // without its line end (LF or CR LF)
    std::size_t next = 0;    // where the next line begins
};

// The line that begins at `at`; false when its line feed lies past `size` and the text goes
// on. At the end of the text the last line ends there.
bool line_at(const unsigned char* text, std::size_t size, std::size_t at, bool text_ends,
             line& found) {
    const void* feed = std::memchr(text + at, '\n', size - at);
    std::size_t end = size;
    if (feed != nullptr) {
        end = static_cast<std::size_t>(static_cast<const unsigned char*>(feed) - text);
    } else if (!text_ends) {
        return false;
    }
    found.begin = at;
    found.next = feed != nullptr ? end + 1 : size;
    found.length = end - at;
    // Only one CR is taken off: "ACGT", CR, LF has length 4, and a second CR before it would count
    // as text.
    if (found.length > 0 && text[end - 1] == '\r') --found.length;  // CR LF, or a CR at the end
    return true;
}

// Whether a line holds nothing but CRs (the reader passes over such lines between records).
bool empty_line(const unsigned char* text, const line& l) {
    // Worked out from next rather than length, which has already lost a CR. For CR CR LF at 0,
    // next is 3 and bytes 0 and 1 are checked.
    const std::size_t end = l.next > l.begin && text[l.next - 1] == '\n' ? l.next - 1 : l.next;
    for (std::size_t i = l.begin; i < end; ++i) {
        if (text[i] != '\r') return false;
    }
    return true;
}

}  // namespace

fastq_start_check check_fastq_start(const unsigned char* text, std::size_t size, std::size_t at,
                                    bool text_ends) {
    std::size_t next = at;
    for (int record = 0; record < fastq_start_records; ++record) {
        // Empty lines between records.
        line header;
        while (true) {
            if (next >= size) {
                if (!text_ends) return fastq_start_check::undecided;
                // Text that ends after at least one whole record is accepted with fewer than
                // fastq_start_records; with none read there is nothing to accept.
                return record == 0 ? fastq_start_check::not_start : fastq_start_check::start;
            }
            if (!line_at(text, size, next, text_ends, header)) return fastq_start_check::undecided;
            // Empty lines are not passed over for the first record, since the line at `at` must
            // itself be the header.
            if (record == 0 || !empty_line(text, header)) break;
            next = header.next;
        }
        if (text[header.begin] != '@') return fastq_start_check::not_start;
        line sequence;
        line separator;
        line quality;
        // A header needs lines after it. If the text ends here the record is incomplete; otherwise
        // more bytes may bring them. The same test follows the sequence and separator lines.
        if (header.next >= size) {
            return text_ends ? fastq_start_check::not_start : fastq_start_check::undecided;
        }
        if (!line_at(text, size, header.next, text_ends, sequence))
            return fastq_start_check::undecided;
        if (sequence.length > 0 && text[sequence.begin] == '+') return fastq_start_check::not_start;
        if (sequence.next >= size) {
            return text_ends ? fastq_start_check::not_start : fastq_start_check::undecided;
        }
        if (!line_at(text, size, sequence.next, text_ends, separator))
            return fastq_start_check::undecided;
        // This turns away most quality lines that begin with '@'. Take "@III" followed by "@r2"
        // and "ACGT": "@r2" is read as the sequence and "ACGT" as the separator, which has no '+'.
        if (separator.length == 0 || text[separator.begin] != '+')
            return fastq_start_check::not_start;
        if (separator.next >= size) {
            return text_ends ? fastq_start_check::not_start : fastq_start_check::undecided;
        }
        if (!line_at(text, size, separator.next, text_ends, quality))
            return fastq_start_check::undecided;
        if (quality.length != sequence.length) return fastq_start_check::not_start;
        next = quality.next;
    }
    return fastq_start_check::start;
}

bool find_fastq_start(const unsigned char* text, std::size_t size, std::size_t from, bool text_ends,
                      std::size_t& found) {
    std::size_t at = from;
    while (at < size) {
        if (text[at] == '@') {
            switch (check_fastq_start(text, size, at, text_ends)) {
                case fastq_start_check::start:
                    found = at;
                    return true;
                case fastq_start_check::undecided:
                    // The search must not go past an undecided line, or a true start could be
                    // missed once more text is there.
                    found = at;
                    return false;
                case fastq_start_check::not_start:
                    break;
            }
        }
        const void* feed = std::memchr(text + at, '\n', size - at);
        if (feed == nullptr) {
            // The line is unfinished, so the next line start is unknown; the search resumes from
            // the start of this one.
            found = at;
            if (!text_ends) return false;
            found = size;
            return true;
        }
        at = static_cast<std::size_t>(static_cast<const unsigned char*>(feed) - text) + 1;
    }
    found = size;
    if (text_ends) return true;
    // The last line feed was the final byte, so `at` equals size: a line start whose first byte is
    // still to be read.
    found = at;
    return false;
}

}  // namespace keydist
