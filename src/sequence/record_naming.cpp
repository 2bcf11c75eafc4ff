/*
 * Gathers the first word of a header, possibly over several calls when the header arrives in
 * pieces, then moves it into the caller's list as a new entry or over the last one.
 */
#include "sequence/record_naming.h"

#include <algorithm>

namespace keydist {

namespace {

void name_ends(record_naming& naming) {
    naming.in_word = false;
    if (naming.replaces_last) {
        if (naming.last_name_in_names) naming.names->back() = std::move(naming.word);
    } else {
        naming.names->push_back(std::move(naming.word));
        naming.last_name_in_names = true;
    }
    naming.word.clear();
}

}  // namespace

std::size_t naming_read(record_naming& naming, const unsigned char* text, std::size_t from,
                        std::size_t end, bool line_ends) {
    if (!naming.in_word) return from;
    std::size_t at = from;
    while (at < end && text[at] != ' ' && text[at] != '\t' && text[at] != '\r' &&
           text[at] != '\n') {
        ++at;
    }
    // Bytes past the limit are consumed but not stored: with 1020 bytes held and 10 more read, 4
    // are appended.
    const std::size_t room = record_name_limit - naming.word.size();
    naming.word.append(reinterpret_cast<const char*>(text + from), std::min(at - from, room));
    if (at < end || line_ends) name_ends(naming);
    return at;
}

void naming_finish(record_naming& naming) {
    if (naming.in_word) name_ends(naming);
}

}  // namespace keydist
