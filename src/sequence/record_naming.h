// Names of records: the first word of each header line (after '>' in FASTA, '@' in FASTQ, up to
// the first blank, tab, CR or line feed, cut at record_name_limit bytes), handed out in the
// order of the record starts the reader notes: one name per noted start. Headers with no base
// between them share one record start; that record takes the last of their names, whose bases
// follow (except when the earlier name was already handed out with an earlier block: then that
// one stays).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace keydist {

constexpr std::size_t record_name_limit = 1024;

struct record_naming {
    std::vector<std::string>* names = nullptr;  // where finished names go; null: none are kept
    bool in_word = false;                       // a header's first word is being read into `word`
    std::string word;
    bool bases_since_header = true;   // a base was read since the last header
    bool replaces_last = false;       // this header shares the previous one's record start
    bool last_name_in_names = false;  // the previous header's name is names->back()
};

// A header line begins (its first byte already consumed).
inline void naming_header(record_naming& naming) {
    if (naming.names == nullptr) return;
    naming.replaces_last = !naming.bases_since_header;
    naming.bases_since_header = false;
    naming.in_word = true;
    naming.word.clear();
}

// Bases were read.
inline void naming_bases(record_naming& naming) { naming.bases_since_header = true; }

// The reader handed out the names so far and starts a new list.
inline void naming_new_block(record_naming& naming) { naming.last_name_in_names = false; }

// Reads header bytes text[from .. end) into the word while it lasts. `line_ends` tells whether
// `end` is the end of the header line. Returns where the word ended (or `end`).
std::size_t naming_read(record_naming& naming, const unsigned char* text, std::size_t from,
                        std::size_t end, bool line_ends);

// The text ended: a word still being read is finished.
void naming_finish(record_naming& naming);

}  // namespace keydist
