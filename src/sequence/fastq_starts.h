// Finding where a FASTQ record begins from anywhere in the text, to cut a file into pieces.
//
// A line that begins with '@' may be a header or a quality line, so a line is taken for a
// record's start only when the text from it reads as whole four-line records: a header line
// ('@'), one sequence line (not beginning with '+', which would end the sequence), a separator
// line ('+') and one quality line as long as the sequence line (LF or CR LF line ends not
// counted), several records in a row, empty lines allowed between them, as the reader reads
// them (sequence/fastq_scan.h). A file of multi-line records may not offer such a start, or may
// offer a false one: a caller that cuts there must check the cut against a scan of the text
// before it.
#pragma once

#include <cstddef>

namespace keydist {

// Records read in a row before a line is trusted as a record start.
constexpr int fastq_start_records = 4;

enum class fastq_start_check { start, not_start, undecided };

// Whether the line that begins at text[at] begins fastq_start_records four-line records (fewer
// when the text ends first and `text_ends` says that `size` is the end of the whole text).
// Undecided when the records run past `size` and the text goes on.
fastq_start_check check_fastq_start(const unsigned char* text, std::size_t size, std::size_t at,
                                    bool text_ends);

// The first line start at or after `from` (text[from - 1] is a line feed, or from is 0) that
// check_fastq_start takes for a record's start. Returns true with `found` set; `size` with
// true when there is none before the end of the whole text; false when the text must be read
// further to tell (`found` is then where the search stopped: a line start from which to go on).
bool find_fastq_start(const unsigned char* text, std::size_t size, std::size_t from, bool text_ends,
                      std::size_t& found);

}  // namespace keydist
