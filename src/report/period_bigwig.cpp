#include "report/period_bigwig.h"

#include <htslib/bgzf.h>
#include <htslib/kstring.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <set>
#include <vector>

// Only local files are written and read back: the declarations without libcurl's headers
// (the library's remote-file handle is a pointer either way).
#define NOCURL
extern "C" {
#include <bigWig.h>
}

namespace keydist {

namespace {

// Reads a table line by line, plain or BGZF.
struct table_lines {
    BGZF* stream = nullptr;
    kstring_t line{0, 0, nullptr};
    std::string error;

    ~table_lines() {
        if (stream != nullptr) bgzf_close(stream);
        std::free(line.s);
    }
};

bool open_lines(table_lines& lines, const std::string& path) {
    lines.stream = bgzf_open(path.c_str(), "r");
    if (lines.stream == nullptr) {
        lines.error = "cannot read '" + path + "': " + std::strerror(errno);
        return false;
    }
    return true;
}

// The next line, without its line end; false at the end (or on a read error, then `error`).
bool next_line(table_lines& lines) {
    const int read = bgzf_getline(lines.stream, '\n', &lines.line);
    if (read < -1) lines.error = "cannot read a table back";
    return read >= 0;
}

// The first columns of a row: record, start, end and, for the bedGraph, the value.
struct row_fields {
    std::string record;
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    double value = 0;
};

bool parse_row(const kstring_t& line, bool with_value, row_fields& row) {
    const char* const text = line.s;
    const char* tab = std::strchr(text, '\t');
    if (tab == nullptr) return false;
    row.record.assign(text, static_cast<std::size_t>(tab - text));
    char* after = nullptr;
    row.start = std::strtoull(tab + 1, &after, 10);
    if (*after != '\t') return false;
    row.end = std::strtoull(after + 1, &after, 10);
    if (*after != '\t' && *after != '\0') return false;
    if (!with_value) return true;
    if (*after != '\t') return false;
    const char* const value_text = after + 1;
    row.value = std::strtod(value_text, &after);
    return after != value_text && (*after == '\0' || *after == '\t');
}

// The bigWig's chromosomes: the bedGraph's records with their lengths from the windows table.
struct chromosome_list {
    std::vector<std::string> names;
    std::vector<std::uint32_t> lengths;
};

// Where the windows table's rows of `record` end, reading on from where it stopped; the rows
// of records before it are passed over. False when the table has no row of it.
bool record_length(table_lines& windows, row_fields& pending, bool& has_pending,
                   const std::string& record, std::uint64_t& length) {
    while (has_pending && pending.record != record) {
        has_pending = next_line(windows) && parse_row(windows.line, false, pending);
    }
    if (!has_pending) return false;
    length = 0;
    while (has_pending && pending.record == record) {
        if (pending.end > length) length = pending.end;
        has_pending = next_line(windows) && parse_row(windows.line, false, pending);
    }
    return true;
}

// False with `error` set; `representable` false when the track has no bigWig form.
bool list_chromosomes(const std::string& bedgraph, const std::string& windows_path,
                      chromosome_list& list, bool& representable, std::string& error) {
    representable = true;
    table_lines rows;
    table_lines windows;
    if (!open_lines(rows, bedgraph) || !open_lines(windows, windows_path)) {
        error = rows.error.empty() ? windows.error : rows.error;
        return false;
    }
    next_line(rows);     // the track line
    next_line(windows);  // the header line
    row_fields pending;
    bool has_pending = next_line(windows) && parse_row(windows.line, false, pending);
    std::set<std::string> seen;
    row_fields row;
    while (next_line(rows)) {
        if (!parse_row(rows.line, true, row)) {
            error = "a row of the period bedGraph is not record, start, end, value";
            return false;
        }
        if (!list.names.empty() && row.record == list.names.back()) {
            if (row.end > list.lengths.back()) {
                error = "an interval of '" + row.record + "' ends past the record's end";
                return false;
            }
            continue;
        }
        if (!seen.insert(row.record).second) {
            error = "the record name '" + row.record +
                    "' is given to two records; a bigWig needs every name once";
            representable = false;
            return false;
        }
        std::uint64_t length = 0;
        if (!record_length(windows, pending, has_pending, row.record, length) || row.end > length) {
            error = "the windows table does not cover the record '" + row.record + "'";
            return false;
        }
        if (length > std::numeric_limits<std::uint32_t>::max()) {
            error = "the record '" + row.record + "' is longer than a bigWig can hold (4 Gb)";
            representable = false;
            return false;
        }
        list.names.push_back(row.record);
        list.lengths.push_back(static_cast<std::uint32_t>(length));
    }
    error = rows.error.empty() ? windows.error : rows.error;
    if (!error.empty() || !list.names.empty()) return error.empty();
    // No interval: a bigWig still names a chromosome, the first record.
    std::uint64_t length = 0;
    const std::string first = pending.record;
    if (!has_pending || !record_length(windows, pending, has_pending, first, length) ||
        length > std::numeric_limits<std::uint32_t>::max()) {
        error = "no record to name in it (a bigWig names one at least)";
        representable = false;
        return false;
    }
    list.names.push_back(first);
    list.lengths.push_back(static_cast<std::uint32_t>(length));
    return true;
}

// Intervals of one record, added to the bigWig a block at a time.
struct interval_batch {
    static constexpr std::size_t size = 4096;
    std::vector<std::uint32_t> starts, ends;
    std::vector<float> values;
    const char* record = nullptr;
    bool record_started = false;  // its first intervals are in the file
};

bool add_batch(bigWigFile_t* file, interval_batch& batch) {
    if (batch.starts.empty()) return true;
    const auto count = static_cast<std::uint32_t>(batch.starts.size());
    int status;
    if (batch.record_started) {
        status = bwAppendIntervals(file, batch.starts.data(), batch.ends.data(),
                                   batch.values.data(), count);
    } else {
        const std::vector<const char*> records(batch.starts.size(), batch.record);
        status = bwAddIntervals(file, records.data(), batch.starts.data(), batch.ends.data(),
                                batch.values.data(), count);
        batch.record_started = true;
    }
    batch.starts.clear();
    batch.ends.clear();
    batch.values.clear();
    return status == 0;
}

bool write_intervals(bigWigFile_t* file, const std::string& bedgraph, const chromosome_list& list,
                     std::string& error) {
    table_lines rows;
    if (!open_lines(rows, bedgraph)) {
        error = rows.error;
        return false;
    }
    next_line(rows);  // the track line
    interval_batch batch;
    std::size_t chromosome = 0;
    row_fields row;
    bool added = true;
    while (added && next_line(rows) && parse_row(rows.line, true, row)) {
        if (batch.record == nullptr || row.record != batch.record) {
            added = add_batch(file, batch);
            if (batch.record != nullptr) ++chromosome;
            batch.record = list.names[chromosome].c_str();
            batch.record_started = false;
        }
        batch.starts.push_back(static_cast<std::uint32_t>(row.start));
        batch.ends.push_back(static_cast<std::uint32_t>(row.end));
        batch.values.push_back(static_cast<float>(row.value));
        if (batch.starts.size() == interval_batch::size) added = add_batch(file, batch);
    }
    if (added) added = add_batch(file, batch);
    if (!added) error = "cannot add intervals";
    if (!rows.error.empty()) error = rows.error;
    return error.empty();
}

// The library's buffers for remote files; no remote file is opened.
struct bigwig_library {
    bool ready = bwInit(std::size_t{1} << 17) == 0;
    ~bigwig_library() {
        if (ready) bwCleanup();
    }
};

}  // namespace

bigwig_result write_period_bigwig(const std::string& bedgraph, const std::string& windows,
                                  const std::string& path, const std::string& name,
                                  std::string& error) {
    chromosome_list list;
    bool representable = true;
    if (!list_chromosomes(bedgraph, windows, list, representable, error)) {
        error = "cannot write '" + name + "': " + error;
        return representable ? bigwig_result::failed : bigwig_result::not_representable;
    }
    bigwig_library library;
    bigWigFile_t* file = library.ready ? bwOpen(path.c_str(), nullptr, "w") : nullptr;
    if (file == nullptr) {
        error = "cannot write '" + name + "'";
        return bigwig_result::failed;
    }
    std::vector<const char*> names;
    for (const std::string& record : list.names) names.push_back(record.c_str());
    bool written = bwCreateHdr(file, 10) == 0;
    if (written) {
        file->cl = bwCreateChromList(names.data(), list.lengths.data(),
                                     static_cast<int64_t>(names.size()));
        written = file->cl != nullptr && bwWriteHdr(file) == 0;
    }
    if (written) written = write_intervals(file, bedgraph, list, error);
    bwClose(file);  // writes the index and zoom levels
    // Closing reports no failure: a file that reads back whole with every chromosome is one
    // that was written.
    if (written) {
        bigWigFile_t* check = bwOpen(path.c_str(), nullptr, "r");
        written = check != nullptr && check->cl != nullptr &&
                  check->cl->nKeys == static_cast<int64_t>(names.size());
        if (check != nullptr) bwClose(check);
    }
    if (!written) {
        error = "cannot write '" + name + "'" + (error.empty() ? "" : ": " + error);
        return bigwig_result::failed;
    }
    return bigwig_result::written;
}

}  // namespace keydist
