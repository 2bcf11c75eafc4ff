// Which record of the genome the codes belong to, with its name and length: followed from the
// reader's record starts and header names as the genome streams by. Holds the current record
// and the names of headers read ahead of their records only.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "sequence/base_codes.h"

namespace keydist {

struct record_walk {
    bool open = false;                      // a record is under way
    std::uint64_t ordinal = 0;              // of the current record, from 0
    std::uint64_t records = 0;              // records opened so far
    std::uint64_t headers = 0;              // header lines seen so far
    bool has_header = false;                // the current record began with a header line
    std::string name;                       // of the current record; see record_walk_name
    std::int64_t length = 0;                // bases of the current record so far, N included
    std::uint64_t n_bases = 0;              // N bases of the current record so far
    std::deque<std::string> pending_names;  // of headers not reached yet
    std::uint64_t names_seen = 0;           // header names received so far
    // Names are unique: a name an earlier record already has gets _2, _3, ... (the first
    // suffix whose name is free). Kept as 64-bit hashes of the names handed out, so memory
    // grows by a few tens of bytes per record, whatever the names' length.
    std::unordered_set<std::uint64_t> names_taken;
    std::unordered_map<std::uint64_t, std::uint64_t> next_suffix;  // per repeated name's hash
    std::uint64_t renamed = 0;        // records whose name was taken by an earlier one
    std::string first_renamed;        // the first of them: its name in the file ...
    std::string first_renamed_to;     // ... and the name it got
    std::uint64_t names_cleaned = 0;  // names holding control characters (replaced by '_')
};

// Header names as the reader finishes them, in header order.
void record_walk_names(record_walk& walk, const std::vector<std::string>& names);

// A header line. Returns true when it ends an open record (the caller finishes that record
// first: call this after), false when nothing came before it.
bool record_walk_header_ends_record(const record_walk& walk);
void record_walk_header(record_walk& walk);

// The next codes of the genome. Codes before any header form a record of their own.
void record_walk_codes(record_walk& walk, const base_code* codes, std::size_t size);

// The current record's name: its header's first word, or record_N (N counted from 1) when the
// header has no name or the record has no header; every control character (bytes 0 to 31 and
// 127) replaced by '_', so that the name is one field of a tab-separated line; and unique: a
// name an earlier record has is followed by _2, _3, ...
const std::string& record_walk_name(record_walk& walk);

// The names a walk gives records with these header names, in order: for lists of records kept
// apart from the walk (the run summary's), so that they name records as the tables do.
// `leading_record`: bases came before the first header, a record of its own (record_1).
std::vector<std::string> record_walk_listed_names(const std::vector<std::string>& header_names,
                                                  bool leading_record);

}  // namespace keydist
