// The genome's start, read before any output is created.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "batch/batch_along.h"
#include "batch/batch_run.h"
#include "batch/batch_stages.h"

namespace keydist {

genome_reader_options reading_options(const batch_options& options, const file_version& earlier) {
    genome_reader_options reading;
    reading.earlier = earlier;
    reading.letters = options.ambiguous_skip ? base_table.data() : ambiguity_table.data();
    reading.recognise_fastq = true;
    reading.refuse_non_nucleotides = true;
    reading.record_names = along_needed(options);  // records and windows are named
    return reading;
}

bool genome_rereadable(const batch_options& options, const genome_reader& reader) {
    if (options.expected_model.empty() && options.shuffles == 0) return true;
    struct stat info {};
    if (::fstat(reader.fd, &info) == 0 && S_ISREG(info.st_mode)) return true;
    batch_complain(std::string(options.shuffles > 0 ? "--shuffles" : "--expected") +
                   " reads the genome more than once; '" + options.genome +
                   "' is not a regular file");
    return false;
}

namespace {

// What a record of --per-record costs per byte of the table it reads (the passes that sum,
// write, clear and add it up), measured on a 2-core machine at K = 6: 25 ms of CPU per record
// for a whole table (33 MB of cells; recurrence_table_bytes counts 66 MB with its buffers).
constexpr double per_record_seconds_per_table_byte = 0.025 / 65.7e6;

// What a --per-record run will cost, estimated from the genome's first block before anything
// is counted: the records (scaled by the file's size; at least that many for a compressed or
// streamed genome), the totals rows (one per distance each record can reach) and the time (a
// few passes over the record's table each). Said when the totals would pass 1 GB or the time
// ten minutes.
void warn_if_per_record_is_large(const batch_options& options, const genome_reader& reader) {
    if (!options.per_record || reader.stats.records == 0 || reader.stats.bytes == 0) return;
    const genome_stats& seen = reader.stats;
    const double scale =
        reader.at_end || reader.file_size <= seen.bytes
            ? 1.0
            : static_cast<double>(reader.file_size) / static_cast<double>(seen.bytes);
    const double records = static_cast<double>(seen.records) * scale;
    const double bases_per_record =
        static_cast<double>(seen.bases) / static_cast<double>(seen.records);
    const double rows_per_record = 1 + std::clamp(bases_per_record - options.key_length, 0.0,
                                                  static_cast<double>(options.max_distance));
    const double row_bytes = options.expected_model.empty() ? 16 : 60;
    const double totals_bytes = records * rows_per_record * row_bytes;
    const std::uint64_t table_bytes =
        recurrence_table_bytes(options.key_length, options.max_distance);
    // A record reads the rows of its own key-strings, or the whole table when they pass a
    // quarter of it (see windows/record_counts.h).
    const double keys = static_cast<double>(key_count_for(options.key_length));
    const double rows_read = std::min(keys, bases_per_record);
    const double bytes_read = rows_read > keys / 4
                                  ? static_cast<double>(table_bytes)
                                  : rows_read * static_cast<double>(table_bytes) / keys;
    const double seconds = records * bytes_read * per_record_seconds_per_table_byte;
    if (totals_bytes < 1e9 && seconds < 600) return;
    const bool at_least = !reader.at_end && (reader.compressed || reader.file_size == 0);
    const char* const about = at_least ? "at least " : "about ";
    char text[400];
    std::string costs;
    if (seconds >= 600) {
        std::snprintf(text, sizeof text, "take %s%.0f minutes", about, seconds / 60);
        costs = text;
    }
    if (totals_bytes >= 1e9) {
        std::snprintf(text, sizeof text, "write a totals table of %s%.1f GB", about,
                      totals_bytes / 1e9);
        costs += (costs.empty() ? "" : " and ") + std::string(text);
    }
    std::snprintf(text, sizeof text,
                  "warning: --per-record on %s%.0f records (from the first %s of the genome) "
                  "will %s: each record costs a few passes over the rows of its key-strings in "
                  "a table of %s (K = %d, D = %d) and a row per distance it reaches; a smaller "
                  "-k or --max-distance makes records cheaper",
                  about, records, megabytes(seen.bytes).c_str(), costs.c_str(),
                  megabytes(table_bytes).c_str(), options.key_length, options.max_distance);
    batch_complain(text);
}

}  // namespace

int start_genome(const batch_options& options, batch_genome& genome) {
    genome_reader& reader = genome.reader;
    // Record names and lengths cost a second look at the text: only for a summary.
    for (const output_target& target : planned_outputs(options)) {
        if (target.kind == output_kind::summary) reader.catalog = &genome.catalog;
    }
    if (!genome_reader_open(reader, options.genome)) {
        batch_complain(reader.error);
        return batch_status_failed;
    }
    // The first block is read ahead: the compression and format are recognised, and a text
    // that is not nucleotides is refused.
    reader.options = reading_options(options);
    if (!genome_reader_start(reader)) {
        batch_complain(reader.error + "; nothing was written");
        return batch_status_failed;
    }
    if (!genome_rereadable(options, reader)) {
        static_cast<void>(genome_reader_close(reader));
        return batch_status_usage;
    }
    warn_if_per_record_is_large(options, reader);
    return batch_status_ok;
}

}  // namespace keydist
