/*
 * Makes each shared benchmark input the first time it is asked for and keeps it for the rest of
 * the process. The base codes, the temporary file and the count tables all derive from one
 * generated text, so asking for a table first also builds the text and the codes.
 */
#include "bench_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>

#include "sequence/genome_reader.h"
#include "synthetic_genome.h"

namespace keydist_bench {

const std::string& micro_fasta() {
    static const std::string text = synthetic_fasta(micro_genome_bases);
    return text;
}

const std::vector<keydist::base_code>& micro_codes() {
    static const std::vector<keydist::base_code> codes = [] {
        std::vector<keydist::base_code> all;
        std::vector<std::size_t> record_starts;
        keydist::fasta_scan_state state;
        const std::string& text = micro_fasta();
        keydist::scan_fasta_text(state, reinterpret_cast<const unsigned char*>(text.data()),
                                 text.size(), all, record_starts);
        return all;
    }();
    return codes;
}

namespace {
std::string written_path;
void remove_written() { std::remove(written_path.c_str()); }
}  // namespace

const std::string& micro_fasta_path() {
    if (written_path.empty()) {
        const char* folder = std::getenv("TMPDIR");
        std::string path =
            std::string(folder != nullptr ? folder : "/tmp") + "/keydist_bench_XXXXXX";
        const int fd = ::mkstemp(path.data());
        if (fd < 0) std::abort();
        const std::string& text = micro_fasta();
        if (::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
            std::abort();
        ::close(fd);
        // Set only once the whole text is written, so a non-empty path stands for a complete file
        // and later calls skip the writing.
        written_path = path;
        std::atexit(remove_written);
    }
    return written_path;
}

const keydist::recurrence_table& micro_table(int key_length) {
    static std::map<int, keydist::recurrence_table> tables;
    // A new K gets a default entry here, which a key_length of 0 marks as still uncounted;
    // std::map keeps references handed out earlier valid when another K is added.
    keydist::recurrence_table& table = tables[key_length];
    if (table.key_length == 0) {
        keydist::recurrence_table_init(table, key_length);
        keydist::recurrence_counter counter;
        keydist::counter_start(counter, table);
        keydist::count_recurrences(counter, table, micro_codes().data(), micro_codes().size());
    }
    return table;
}

}  // namespace keydist_bench
