/*
 * Tracks the current record's ordinal, length and N count, and pairs it with its header name,
 * which may arrive before or after the header itself. Names queue in header order, and both
 * record_walk_header and record_walk_names try to take the one that belongs to the open record. An
 * empty `name` means not settled yet; once settled, it is free of control characters and unique in
 * the walk.
 */
#include "windows/record_walk.h"

#include <algorithm>
#include <functional>

#include "sequence/base_decoding.h"

namespace keydist {

namespace {

// Two different names with the same hash count as a repeat: the later one gets a suffix it did not
// strictly need, but names stay unique.
std::uint64_t name_hash(const std::string& name) { return std::hash<std::string>{}(name); }

bool is_control(char c) {
    // Where char is signed, bytes from 0x80 up would be negative and pass for control characters
    // without this cast.
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
}

// Makes the current record's new name one field and unique among the records so far.
void settle_name(record_walk& walk) {
    if (std::any_of(walk.name.begin(), walk.name.end(), is_control)) {
        std::replace_if(walk.name.begin(), walk.name.end(), is_control, '_');
        ++walk.names_cleaned;
    }
    const std::uint64_t hash = name_hash(walk.name);
    if (walk.names_taken.insert(hash).second) return;
    // emplace keeps an existing counter, so a third chr1 starts at _3 instead of trying _2 again.
    // If a header was itself called chr1_2, the loop moves on to chr1_3.
    std::uint64_t& suffix = walk.next_suffix.emplace(hash, 2).first->second;
    std::string unique;
    do {
        unique = walk.name + "_" + std::to_string(suffix++);
    } while (!walk.names_taken.insert(name_hash(unique)).second);
    if (walk.renamed++ == 0) {
        walk.first_renamed = walk.name;
        walk.first_renamed_to = unique;
    }
    walk.name = std::move(unique);
}

void default_name(record_walk& walk) {
    walk.name = "record_" + std::to_string(walk.ordinal + 1);
    // Settled like any other name, since an earlier header may already be called record_3.
    settle_name(walk);
}

// Takes the current record's header name once the reader has delivered it.
void take_name(record_walk& walk) {
    if (!walk.open || !walk.name.empty() || !walk.has_header) return;
    const std::uint64_t wanted = walk.headers - 1;  // names arrive in header order
    if (walk.names_seen <= wanted) return;          // not read yet
    // Index of the oldest queued name: with 5 names seen and 2 pending it is 3. If header 4 is
    // wanted, name 3 is dropped, its record having gone by without it.
    std::uint64_t first = walk.names_seen - walk.pending_names.size();
    for (; first < wanted && !walk.pending_names.empty(); ++first) walk.pending_names.pop_front();
    if (walk.pending_names.empty() || first != wanted) return;
    walk.name = std::move(walk.pending_names.front());
    walk.pending_names.pop_front();
    if (walk.name.empty()) {
        default_name(walk);
    } else {
        settle_name(walk);
    }
}

void open_record(record_walk& walk, bool header) {
    walk.open = true;
    walk.ordinal = walk.records++;
    walk.has_header = header;
    walk.name.clear();
    walk.length = 0;
    walk.n_bases = 0;
    // No header name will come for this record, so it is named at once.
    if (!header) default_name(walk);
}

}  // namespace

void record_walk_names(record_walk& walk, const std::vector<std::string>& names) {
    for (const std::string& name : names) walk.pending_names.push_back(name);
    walk.names_seen += names.size();
    take_name(walk);
}

bool record_walk_header_ends_record(const record_walk& walk) { return walk.open; }

void record_walk_header(record_walk& walk) {
    ++walk.headers;
    open_record(walk, true);
    take_name(walk);
}

void record_walk_codes(record_walk& walk, const base_code* codes, std::size_t size) {
    // An empty piece must not open a record, or it would use up an ordinal.
    if (size == 0) return;
    if (!walk.open) open_record(walk, false);
    walk.n_bases += count_n_codes(codes, size);
    walk.length += static_cast<std::int64_t>(size);
}

const std::string& record_walk_name(record_walk& walk) {
    take_name(walk);
    // The name has not arrived, so the record becomes record_N for good; take_name later discards
    // the late name from the queue.
    if (walk.name.empty()) default_name(walk);
    return walk.name;
}

std::vector<std::string> record_walk_listed_names(const std::vector<std::string>& header_names,
                                                  bool leading_record) {
    record_walk walk;
    // Takes record_1 and ordinal 0 without being listed, so that the headers are numbered and made
    // unique as in the real walk.
    if (leading_record) open_record(walk, false);
    std::vector<std::string> names;
    names.reserve(header_names.size());
    for (const std::string& header_name : header_names) {
        record_walk_header(walk);
        record_walk_names(walk, {header_name});
        names.push_back(record_walk_name(walk));
    }
    return names;
}

}  // namespace keydist
