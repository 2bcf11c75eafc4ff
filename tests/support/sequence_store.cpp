/*
 * Gathers a genome's base codes into one vector, block by block from a reader or in a single scan
 * of a text.
 */
#include "support/sequence_store.h"

namespace keydist {

bool read_genome(genome_reader& reader, sequence_store& store) {
    while (true) {
        const int status = genome_reader_next(reader);
        // Blocks appended before the error stay in the store.
        if (status < 0) return false;
        if (status == 0) return true;
        store.codes.insert(store.codes.end(), reader.codes.begin(), reader.codes.end());
        // Taken from the whole vector, so codes present before the call are counted too.
        store.base_count = static_cast<std::int64_t>(store.codes.size());
    }
}

sequence_store sequence_from_text(const std::string& fasta_text) {
    sequence_store store;
    fasta_scan_state state;
    std::vector<std::size_t> record_starts;
    scan_fasta_text(state, reinterpret_cast<const unsigned char*>(fasta_text.data()),
                    fasta_text.size(), store.codes, record_starts);
    store.base_count = static_cast<std::int64_t>(store.codes.size());
    return store;
}

}  // namespace keydist
