// Fuzz target: record names on hostile headers (control bytes, duplicates, empty and huge names,
// bytes that are not UTF-8), from the reader to every writer of names.
//
// The text is counted as keydist-batch counts along the genome (count_genome with an observer
// that walks the records), with the record catalogue of the run summary kept beside it. Then:
//  - the walk's names are unique, not empty and free of control bytes, and its records add up to
//    the bases read;
//  - the catalogue lists what a line-by-line reading of the FASTA text lists (names, lengths, the
//    first `limit` records);
//  - rows of the window, bedGraph, array and per-record tables written under the walk's names are
//    one line each, with the header's number of fields, the name first;
//  - the run summary, with the catalogue's raw names as the command line, is JSON that parses
//    back to the names it lists (those that are ASCII); they are unique and free of control
//    bytes, and where every listed record has bases (and no name was cut) they are the walk's.
//
// Input: a control byte, then the text.
//   bit 0: FASTQ recognised; bit 1: ambiguity codes read as N; bit 2: 0xFF c b in the text stands
//     for (c + 1) x 16 bytes b (huge names); bits 3-4: records the catalogue lists (1, 2, 5 or
//     the default); bits 5-7: the sinks' buffers (from 16 bytes, so that rows straddle flushes).
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "counting/genome_counting.h"
#include "fuzz_check.h"
#include "report/record_tables.h"
#include "report/summary_json.h"
#include "report/window_tables.h"
#include "sequence/genome_reader.h"
#include "sequence/record_catalog.h"
#include "summary/run_summary.h"
#include "support/record_reference.h"
#include "windows/record_walk.h"

namespace {

constexpr int key_length = 2;
constexpr std::int32_t max_distance = 7;

struct walked_record {
    std::string name;
    std::int64_t length = 0;
    std::uint64_t n_bases = 0;
};

struct walk_run {
    keydist::record_walk walk;
    std::vector<walked_record> records;
};

void end_record(walk_run& run) {
    const std::string& name = keydist::record_walk_name(run.walk);
    run.records.push_back({name, run.walk.length, run.walk.n_bases});
}

void on_names(void* context, const std::vector<std::string>& names) {
    keydist::record_walk_names(static_cast<walk_run*>(context)->walk, names);
}

void on_record_start(void* context) {
    walk_run& run = *static_cast<walk_run*>(context);
    if (keydist::record_walk_header_ends_record(run.walk)) end_record(run);
    keydist::record_walk_header(run.walk);
}

void on_codes(void* context, const keydist::base_code* codes, std::size_t size) {
    keydist::record_walk_codes(static_cast<walk_run*>(context)->walk, codes, size);
}

bool is_control(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
}

bool is_ascii(const std::string& text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

std::string expanded(const std::uint8_t* data, std::size_t size, bool runs) {
    std::string text;
    for (std::size_t i = 0; i < size; ++i) {
        if (runs && data[i] == 0xFF && i + 2 < size) {
            text.append((static_cast<std::size_t>(data[i + 1]) + 1) * 16,
                        static_cast<char>(data[i + 2]));
            i += 2;
        } else {
            text.push_back(static_cast<char>(data[i]));
        }
    }
    return text;
}

int memory_file(const char* name) {
    const int fd = ::memfd_create(name, MFD_CLOEXEC);
    FUZZ_CHECK(fd >= 0);
    return fd;
}

void refill(int fd, const std::string& bytes) {
    FUZZ_CHECK(::ftruncate(fd, 0) == 0);
    FUZZ_CHECK(::pwrite(fd, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size()));
    FUZZ_CHECK(::lseek(fd, 0, SEEK_SET) == 0);
}

// What a writer sends through a sink with a buffer of `buffer_size` bytes.
template <typename Write>
std::string captured(std::size_t buffer_size, Write write) {
    static const int fd = memory_file("fuzz_naming_table");
    FUZZ_CHECK(::ftruncate(fd, 0) == 0);
    FUZZ_CHECK(::lseek(fd, 0, SEEK_SET) == 0);
    {
        keydist::report_sink sink;
        keydist::report_sink_attach(sink, fd, "table", false, buffer_size);
        write(sink);
        FUZZ_CHECK(keydist::report_sink_close(sink));
    }
    const off_t size = ::lseek(fd, 0, SEEK_END);
    FUZZ_CHECK(size >= 0);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    FUZZ_CHECK(::pread(fd, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(size));
    return bytes;
}

std::size_t count_of(const std::string& text, char c) {
    std::size_t n = 0;
    for (const char x : text) n += x == c;
    return n;
}

// A table of one header line (or none) and then, for record i, rows[i] rows that begin with its
// name: every line ends with a line feed and has the header's number of fields.
void check_table(const std::string& table, bool header, const std::vector<walked_record>& records,
                 const std::vector<std::size_t>& rows) {
    FUZZ_CHECK(table.empty() || table.back() == '\n');
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < table.size();) {
        const std::size_t end = table.find('\n', at);
        lines.push_back(table.substr(at, end - at));
        at = end + 1;
    }
    std::size_t expected_lines = header ? 1 : 0;
    for (const std::size_t n : rows) expected_lines += n;
    FUZZ_CHECK(lines.size() == expected_lines);
    std::size_t line = 0;
    std::size_t fields = 0;
    if (header) fields = count_of(lines[line++], '\t');
    for (std::size_t i = 0; i < records.size(); ++i) {
        for (std::size_t row = 0; row < rows[i]; ++row, ++line) {
            const std::string& text = lines[line];
            FUZZ_CHECK(text.compare(0, records[i].name.size() + 1, records[i].name + "\t") == 0);
            if (!header && line == 0) fields = count_of(text, '\t');
            FUZZ_CHECK(count_of(text, '\t') == fields);
        }
    }
}

void check_tables(const std::vector<walked_record>& records, const keydist::recurrence_table& table,
                  const std::vector<std::uint64_t>& totals, std::size_t buffer_size) {
    keydist::called_period period;
    period.period = 3;
    period.family = 3;
    period.strength = 1.5;
    const std::vector<keydist::called_period> periods{period, period};
    const std::vector<std::uint64_t> window_counts(max_distance + 1, 1);
    keydist::tandem_array array;
    array.end = 12;
    array.period = 3;
    array.score = 60;
    array.consensus = "ACG";
    keydist::table_periods found;
    found.max_distance = max_distance;
    found.scopes.resize(2);
    found.scopes[0].periods = periods;
    found.scopes[0].power.assign(2, 1.0f);
    found.scopes[1].key = 5;
    found.scopes[1].periods.assign(1, period);
    std::size_t nonzero = 0;
    for (keydist::key_index row = 0; row < table.key_count; ++row) {
        for (std::int32_t d = 0; d < table.window; ++d)
            nonzero += keydist::recurrence_cell(table, row, d) > 0;
    }

    const std::size_t n = records.size();
    const std::string windows = captured(buffer_size, [&](keydist::report_sink& sink) {
        keydist::write_windows_header(sink);
        for (const walked_record& record : records) {
            keydist::window_spectrum window;
            window.end = record.length;
            window.counts = &window_counts;
            keydist::write_window_row(sink, record.name, window, periods);
        }
    });
    check_table(windows, true, records, std::vector<std::size_t>(n, 1));
    const std::string bedgraph = captured(buffer_size, [&](keydist::report_sink& sink) {
        for (const walked_record& record : records) {
            keydist::window_spectrum window;
            window.end = record.length + 1;
            keydist::write_period_bedgraph_row(sink, record.name, window, 10, 10, periods);
        }
    });
    check_table(bedgraph, false, records, std::vector<std::size_t>(n, 1));
    const std::string arrays = captured(buffer_size, [&](keydist::report_sink& sink) {
        keydist::write_arrays_header(sink);
        for (const walked_record& record : records)
            keydist::write_array_row(sink, record.name, array);
    });
    check_table(arrays, true, records, std::vector<std::size_t>(n, 1));

    std::vector<std::size_t> totals_rows;
    const std::string totals_table = captured(buffer_size, [&](keydist::report_sink& sink) {
        keydist::write_record_totals_header(sink);
        for (const walked_record& record : records) {
            const std::size_t last =
                keydist::record_last_distance(record.length, key_length, max_distance);
            totals_rows.push_back(last + 1);
            keydist::write_record_totals_rows(sink, record.name, totals, nullptr, last);
        }
    });
    check_table(totals_table, true, records, totals_rows);
    const std::string recurrences = captured(buffer_size, [&](keydist::report_sink& sink) {
        keydist::write_record_recurrences_header(sink);
        for (const walked_record& record : records) {
            keydist::write_record_recurrences_rows(sink, record.name, table);
        }
    });
    check_table(recurrences, true, records, std::vector<std::size_t>(n, nonzero));
    const std::string periods_table = captured(buffer_size, [&](keydist::report_sink& sink) {
        keydist::write_record_periods_header(sink);
        for (const walked_record& record : records) {
            keydist::write_record_periods_rows(sink, record.name, found, key_length);
        }
    });
    check_table(periods_table, true, records, std::vector<std::size_t>(n, 3));
    const std::string power = captured(buffer_size, [&](keydist::report_sink& sink) {
        keydist::write_record_power_header(sink);
        for (const walked_record& record : records) {
            keydist::write_record_power_rows(sink, record.name, found, key_length);
        }
    });
    check_table(power, true, records, std::vector<std::size_t>(n, 2));
}

void check_summary(const keydist::genome_reader& reader, const keydist::record_catalog& catalog,
                   const keydist::recurrence_table& table, const std::vector<std::uint64_t>& totals,
                   const std::vector<walked_record>& walked) {
    keydist::run_summary summary;
    summary.program = "keydist-batch";
    summary.arguments.push_back("keydist-batch");
    for (const keydist::catalogued_record& record : catalog.records) {
        summary.arguments.push_back(record.name);
    }
    if (!catalog.records.empty()) summary.input.name = catalog.records.front().name;
    summary.options.push_back(keydist::summary_text_option("tsv", summary.input.name));
    keydist::summarise_reading(reader.stats, &catalog, summary);
    keydist::summarise_counts(table, totals, summary);
    const std::string text = keydist::summary_json_text(summary);
    FUZZ_CHECK(!text.empty() && text.back() == '\n');
    const nlohmann::json document = nlohmann::json::parse(text, nullptr, false);
    FUZZ_CHECK(!document.is_discarded());
    const nlohmann::json& list = document["record_list"];
    FUZZ_CHECK(list.is_array() && list.size() == catalog.records.size());
    FUZZ_CHECK(summary.record_list.size() == catalog.records.size());
    std::set<std::string> names;
    bool as_walked = !catalog.truncated;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::string& name = summary.record_list[i].name;
        FUZZ_CHECK(!name.empty() && names.insert(name).second);
        for (const char c : name) FUZZ_CHECK(!is_control(c));
        FUZZ_CHECK(list[i]["name"].is_string());
        if (is_ascii(name)) FUZZ_CHECK(list[i]["name"].get<std::string>() == name);
        FUZZ_CHECK(list[i]["length"].get<std::uint64_t>() == catalog.records[i].length);
        as_walked &= catalog.records[i].length > 0 &&
                     catalog.records[i].name.size() < keydist::catalog_name_limit;
    }
    // Every listed record has bases: the walk met the same records (after the bases before the
    // first header, a record of their own).
    if (as_walked && !list.empty()) {
        const std::size_t leading = walked.size() - list.size();
        FUZZ_CHECK(leading <= 1);
        for (std::size_t i = 0; i < list.size(); ++i) {
            FUZZ_CHECK(summary.record_list[i].name == walked[leading + i].name);
        }
    }
    FUZZ_CHECK(document["arguments"].size() == summary.arguments.size());
    FUZZ_CHECK(document["command"].is_string());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::uint8_t control = data[0];
    const std::string text = expanded(data + 1, size - 1, (control & 4) != 0);
    const std::size_t limits[4] = {1, 2, 5, keydist::default_record_list_limit};
    const std::size_t buffer_sizes[8] = {16, 61, 300, 4096, 4096, 65536, 65536, 65536};

    static const int fd = memory_file("fuzz_naming_genome");
    refill(fd, text);
    keydist::genome_reader reader;
    FUZZ_CHECK(keydist::genome_reader_attach(reader, fd, "fuzz"));
    reader.options.recognise_fastq = (control & 1) != 0;
    reader.options.letters =
        (control & 2) != 0 ? keydist::ambiguity_table.data() : keydist::base_table.data();
    reader.options.record_names = true;
    keydist::record_catalog catalog;
    catalog.limit = limits[control >> 3 & 3];
    reader.catalog = &catalog;

    keydist::recurrence_table table;
    keydist::recurrence_table_init(table, key_length, max_distance);
    walk_run run;
    keydist::counting_observer observer;
    observer.context = &run;
    observer.record_names = on_names;
    observer.record_start = on_record_start;
    observer.codes = on_codes;
    keydist::counting_options options;
    options.observer = &observer;
    std::string error;
    if (!keydist::count_genome(reader, table, options, error)) {
        FUZZ_CHECK(!error.empty());  // FASTQ that is not: nothing more to check
        return 0;
    }
    if (run.walk.open) end_record(run);
    keydist::record_catalog_finish(catalog, reader.stats.bases);

    // The walk's names.
    std::set<std::string> names;
    std::int64_t bases = 0;
    std::uint64_t n_bases = 0;
    for (const walked_record& record : run.records) {
        FUZZ_CHECK(!record.name.empty());
        for (const char c : record.name) FUZZ_CHECK(!is_control(c));
        FUZZ_CHECK(names.insert(record.name).second);
        bases += record.length;
        n_bases += record.n_bases;
    }
    FUZZ_CHECK(static_cast<std::uint64_t>(bases) == reader.stats.bases);
    FUZZ_CHECK(n_bases == reader.stats.n_bases);
    FUZZ_CHECK(run.records.size() <= reader.stats.records + 1);

    // The catalogue against a line-by-line reading (FASTA with the ten base letters, no
    // byte-order mark to pass over).
    const bool plain_fasta =
        !reader.fastq && (control & 2) == 0 && text.compare(0, 3, "\xEF\xBB\xBF") != 0;
    if (plain_fasta) {
        const std::vector<keydist::reference_record> expected =
            keydist::reference_records(text, keydist::catalog_name_limit);
        FUZZ_CHECK(catalog.truncated == (expected.size() > catalog.limit));
        FUZZ_CHECK(catalog.records.size() == std::min(expected.size(), catalog.limit));
        for (std::size_t i = 0; i < catalog.records.size(); ++i) {
            FUZZ_CHECK(catalog.records[i].name == expected[i].name);
            FUZZ_CHECK(catalog.records[i].length == expected[i].length);
        }
    }

    std::vector<std::uint64_t> totals;
    keydist::sum_distance_totals(table, totals);
    // The rows of the first and last records (the names at the edges of reading blocks and
    // of the catalogue's list are among them).
    std::vector<walked_record> written(run.records);
    if (written.size() > 24) written.erase(written.begin() + 12, written.end() - 12);
    check_tables(written, table, totals, buffer_sizes[control >> 5]);
    check_summary(reader, catalog, table, totals, run.records);
    return 0;
}
