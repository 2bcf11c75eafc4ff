#include "counting/genome_counting.h"

#include <thread>

namespace keydist {

int default_thread_count() {
    const unsigned cores = std::thread::hardware_concurrency();
    return cores == 0 ? 1 : static_cast<int>(cores);
}

bool count_genome(genome_reader& reader, recurrence_table& table, const counting_options& options,
                  std::string& error) {
    recurrence_counter counter;
    counter_start(counter, table);
    int status;
    while ((status = genome_reader_next(reader)) > 0) {
        const base_code* codes = reader.codes.data();
        std::size_t done = 0;
        if (options.split_records) {
            for (const std::size_t start : reader.record_starts) {
                count_recurrences(counter, table, codes + done, start - done);
                counter_break(counter);
                done = start;
            }
        }
        count_recurrences(counter, table, codes + done, reader.codes.size() - done);
        if (options.progress != nullptr) options.progress(options.progress_context, reader.stats);
    }
    if (status < 0) {
        error = reader.error;
        return false;
    }
    return true;
}

}  // namespace keydist
