// Counting a genome file in chunks, one thread per chunk, all into the one table.
//
// The file is cut at line starts (FASTQ: record starts) into as many chunks as threads. A
// thread first replays the last D + K - 1 bases before its chunk (last occurrences only,
// nothing counted), which is all that a recurrence counted in its chunk can reach back to, then
// counts its chunk into the shared table through buckets that it applies under a lock per table
// region. What a chunk cannot know on its own, whether a key-string first met in it occurred
// earlier in the same N-free stretch beyond the window, is settled afterwards from the states
// the threads end in. The table and its tallies are the same as a single pass gives.
//
// A FASTQ cut is where the text reads as four-line records (see counting/chunk_cuts.h); the
// chunk before must then end a record there with the bases the chunk replayed. When it does
// not (multi-line records that looked like four-line ones), the table is cleared and the file
// counted again in one pass.
//
// With an observer (one that does not need the table complete at record ends), the calling
// thread reads the genome again in order with the reader, decoding only, and hands every block
// to the observer as the stream would, while the chunks count on threads of their own: the
// reader keeps its statistics, record catalogue and checks of the text as a stream does. The
// observer's work outweighs the count many times, so count_genome_in_chunks does this only with
// threads to spare beyond the observer's two (four or more).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "counting/genome_counting.h"

namespace keydist {

// Counts the genome of `reader` in options.threads chunks (two at most, for memory). Returns 1 when
// it did (the reader is then at its end with its statistics and record catalogue complete), 0
// when this way does not apply, the reader and the table as they were (one thread, standard
// input or a pipe, a compressed or small file, an observer with fewer than four threads or one
// that needs complete tables, a reader that has handed out blocks, a FASTQ reader that has not
// judged its first block while it refuses text that is not nucleotides, a record too long to
// replay, FASTQ cuts that turned out not to be record starts), -1 on a read error or a text
// the stream refuses (`error` says why). A reader that has only read its first block ahead
// (genome_reader_start) is read again from the start of its text; its byte-to-code table is kept.
// The table must be as recurrence_table_init left it.
[[nodiscard]] int count_genome_in_chunks(genome_reader& reader, recurrence_table& table,
                                         const counting_options& options, std::string& error);

// The same with the chunks cut at the first line start (FASTQ: record start) at or after each
// of `cuts` (byte offsets from the start of the genome, ascending), for any file size and
// number of threads.
[[nodiscard]] int count_genome_in_chunks_at(genome_reader& reader, recurrence_table& table,
                                            const counting_options& options,
                                            const std::vector<std::int64_t>& cuts,
                                            std::string& error);

}  // namespace keydist
