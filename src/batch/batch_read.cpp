// The genome's start, read before any output is created.
#include <sys/stat.h>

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
    return batch_status_ok;
}

}  // namespace keydist
