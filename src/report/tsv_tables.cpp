#include "report/tsv_tables.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "report/bgzf_blocks.h"
#include "report/six_digits.h"
#include "sequence/base_codes.h"

namespace keydist {

namespace {

// A tab, then `value` with six significant digits (shortest form), or NA when not finite.
char* put_real(char* out, double value) {
    *out++ = '\t';
    if (!std::isfinite(value)) {
        std::memcpy(out, "NA", 2);
        return out + 2;
    }
    return format_six_digits(out, value);
}

void write_real(report_sink& sink, double value) {
    char text[six_digits_room + 1];
    const char* const end = put_real(text, value);
    report_sink_write(sink, text, static_cast<std::size_t>(end - text));
}

double ratio_of(double observed, double expected) {
    return expected > 0 ? observed / expected : NAN;
}

}  // namespace

void write_totals_header(report_sink& sink, const std::string& lead_columns, bool compared) {
    report_sink_write(sink, lead_columns);
    report_sink_write(sink,
                      compared ? "distance\tcount\texpected\tratio\tz\n" : "distance\tcount\n");
}

void write_totals_rows(report_sink& sink, const std::string& lead,
                       const std::vector<std::uint64_t>& totals,
                       const recurrence_baseline* baseline, std::size_t last_distance) {
    const bool compared = baseline != nullptr && baseline->kind != baseline_kind::none;
    std::vector<double> z;
    if (compared) z = baseline_total_z(*baseline, totals);
    for (std::size_t d = 0; d < totals.size() && d <= last_distance; ++d) {
        if (!lead.empty()) report_sink_write(sink, lead);
        report_sink_number(sink, d);
        report_sink_write(sink, "\t", 1);
        report_sink_number(sink, totals[d]);
        if (compared) {
            const double expected = baseline->totals[d];
            write_real(sink, expected);
            write_real(sink, ratio_of(static_cast<double>(totals[d]), expected));
            write_real(sink, z[d]);
        }
        report_sink_write(sink, "\n", 1);
    }
}

void write_totals_tsv(report_sink& sink, const std::vector<std::uint64_t>& totals,
                      const recurrence_baseline* baseline) {
    const bool compared = baseline != nullptr && baseline->kind != baseline_kind::none;
    write_totals_header(sink, std::string(), compared);
    write_totals_rows(sink, std::string(), totals, baseline);
}

void write_recurrences_header(report_sink& sink, const std::string& lead_columns, bool compared) {
    report_sink_write(sink, lead_columns);
    report_sink_write(sink, compared
                                ? "key_string\tdistance\tcount\texpected\tratio\tp_value\tq_value\n"
                                : "key_string\tdistance\tcount\n");
}

namespace {

// Bytes a row takes at most after its lead: key-string, distance and count, four real numbers.
constexpr std::size_t row_room =
    max_key_length + 1 + whole_room + 1 + whole_room + 4 * (1 + six_digits_room) + 1;

// Rows go to the sink one at a time, from a row's room on the stack.
struct sink_rows {
    report_sink& sink;
    char text[row_room];
    char* room(const std::string& lead) {
        if (!lead.empty()) report_sink_write(sink, lead);
        return text;
    }
    void done(char* end) { report_sink_write(sink, text, static_cast<std::size_t>(end - text)); }
};

// A slice's text, its rows formatted in place; it grows when a row might not fit.
struct slice_text {
    std::unique_ptr<char[]> bytes;
    std::size_t capacity = 0;
    std::size_t size = 0;
};

// Makes room for `needed` more bytes in `text`, keeping what it holds.
void make_room(slice_text& text, std::size_t needed) {
    if (text.capacity - text.size >= needed) return;
    const std::size_t capacity =
        std::max({2 * text.capacity, text.size + needed, std::size_t{1} << 20});
    std::unique_ptr<char[]> bytes(new char[capacity]);
    if (text.size > 0) std::memcpy(bytes.get(), text.bytes.get(), text.size);
    text.bytes = std::move(bytes);
    text.capacity = capacity;
}

struct slice_rows {
    slice_text& text;
    char* room(const std::string& lead) {
        make_room(text, lead.size() + row_room);
        char* const out = text.bytes.get() + text.size;
        if (!lead.empty()) std::memcpy(out, lead.data(), lead.size());
        return out + lead.size();
    }
    void done(char* end) { text.size = static_cast<std::size_t>(end - text.bytes.get()); }
};

// The rows of the keys from `first` to before `last`.
template <typename destination>
void write_rows_of_keys(destination& out, const std::string& lead, const recurrence_table& table,
                        const recurrence_baseline* baseline, const table_significance* significance,
                        key_index first, key_index last) {
    const bool compared =
        baseline != nullptr && baseline->kind != baseline_kind::none && significance != nullptr;
    char letters[max_key_length + 1];
    const std::size_t length = static_cast<std::size_t>(table.key_length);
    letters[length] = '\t';
    baseline_row row;
    std::vector<std::uint64_t> counts(static_cast<std::size_t>(table.window));
    for (key_index key = first; key < last; ++key) {
        key_string_letters(key, table.key_length, letters);
        recurrence_row(table, key, counts.data());
        bool row_ready = false;
        for (std::int32_t d = 0; d < table.window; ++d) {
            const std::uint64_t count = counts[static_cast<std::size_t>(d)];
            if (count == 0) continue;
            if (compared && !row_ready) {
                table_baseline_row_of(*baseline, table, key, row);
                row_ready = true;
            }
            char* text = out.room(lead);
            std::memcpy(text, letters, length + 1);
            text = format_whole(text + length + 1, static_cast<std::uint64_t>(d));
            *text++ = '\t';
            text = format_whole(text, count);
            if (compared) {
                const std::size_t at = static_cast<std::size_t>(d);
                const double p = row.p_value[at];
                text = put_real(text, row.expected[at]);
                text = put_real(text, ratio_of(static_cast<double>(count), row.expected[at]));
                text = put_real(text, p);
                text = put_real(text, q_value_of(significance->q_values, p));
            }
            *text++ = '\n';
            out.done(text);
        }
    }
}

// Rows without a baseline, formatted with texts made once: the key-string's letters and a tab
// (stored as sixteen bytes), each distance and a tab (eight bytes, made as the rows reach it),
// each count below 1000 and the line end (four bytes). Every text is stored whole and the end
// moved on by its length, so a row takes three stores and no digit loop.
constexpr std::size_t plain_count_texts = 1000;

struct count_texts {
    std::uint32_t text[plain_count_texts];
    std::uint8_t length[plain_count_texts];
};

constexpr count_texts make_count_texts() {
    count_texts texts{};
    for (std::uint32_t value = 0; value < plain_count_texts; ++value) {
        std::uint32_t text = 0;
        std::uint8_t length = 0;
        char digits[4] = {};
        std::uint32_t rest = value;
        do {
            digits[length++] = static_cast<char>('0' + rest % 10);
            rest /= 10;
        } while (rest != 0);
        for (std::uint8_t i = 0; i < length; ++i) {
            text |= static_cast<std::uint32_t>(static_cast<unsigned char>(digits[length - 1 - i]))
                    << (8 * i);
        }
        text |= std::uint32_t{'\n'} << (8 * length);
        texts.text[value] = text;
        texts.length[value] = static_cast<std::uint8_t>(length + 1);
    }
    return texts;
}

constexpr count_texts small_counts = make_count_texts();

// Distances whose text (at most seven digits and a tab) fits eight bytes.
constexpr std::size_t distance_text_limit = 10000000;
// Distances formatted between two checks of the slice's room.
constexpr std::size_t distances_per_step = 512;
// Bytes a row without a baseline takes at most after its lead, and what the whole stores may
// write past a row's end.
constexpr std::size_t plain_row_room = max_key_length + 1 + whole_room + 1 + whole_room + 1;
constexpr std::size_t plain_overhang = 16;
// Bytes written by the threads between two starts of the writing-out to disk.
constexpr std::uint64_t placed_writeback_step = std::uint64_t{8} << 20;

// The distances' texts of one writer, grown as its rows reach further.
struct distance_texts {
    std::vector<char> text;  // eight bytes per distance
    std::vector<std::uint8_t> length;
};

void reach_distance(distance_texts& texts, std::size_t last) {
    const std::size_t had = texts.length.size();
    if (last < had) return;
    const std::size_t size = std::min(std::max(last + 1, 2 * had), distance_text_limit);
    texts.text.resize(8 * size);
    texts.length.resize(size);
    char digits[whole_room + 8];
    for (std::size_t d = had; d < size; ++d) {
        char* const end = format_whole(digits, d);
        *end = '\t';
        std::memcpy(texts.text.data() + 8 * d, digits, 8);
        texts.length[d] = static_cast<std::uint8_t>(end - digits + 1);
    }
}

// What one writer of rows without a baseline keeps from key to key.
struct plain_writer {
    distance_texts distances;
    std::vector<std::uint64_t> counts;
};

// Appends to `text` the rows (without a baseline) of the keys from `first` to before `last`, at
// the distances up to `last_distance` (the cells beyond are not read).
void format_plain_rows(slice_text& text, plain_writer& writer, const std::string& lead,
                       const recurrence_table& table, key_index first, key_index last,
                       std::size_t last_distance = SIZE_MAX) {
    const std::size_t columns = static_cast<std::size_t>(table.window);
    const std::size_t window = last_distance < columns ? last_distance + 1 : columns;
    const std::size_t length = static_cast<std::size_t>(table.key_length);
    const std::size_t step_room = distances_per_step * (lead.size() + plain_row_room);
    writer.counts.resize(window);
    char letters[16] = {};
    letters[length] = '\t';
    for (key_index key = first; key < last; ++key) {
        key_string_letters(key, table.key_length, letters);
        recurrence_row_start(table, key, window, writer.counts.data());
        for (std::size_t from = 0; from < window; from += distances_per_step) {
            const std::size_t to = std::min(from + distances_per_step, window);
            reach_distance(writer.distances, to - 1);
            make_room(text, step_room + plain_overhang);
            const std::size_t known = writer.distances.length.size();
            const char* const distance_text = writer.distances.text.data();
            const std::uint8_t* const distance_length = writer.distances.length.data();
            const std::uint64_t* const counts = writer.counts.data();
            char* out = text.bytes.get() + text.size;
            for (std::size_t d = from; d < to; ++d) {
                const std::uint64_t count = counts[d];
                if (count == 0) continue;
                if (!lead.empty()) {
                    std::memcpy(out, lead.data(), lead.size());
                    out += lead.size();
                }
                std::memcpy(out, letters, 16);
                out += length + 1;
                if (d < known) {
                    std::memcpy(out, distance_text + 8 * d, 8);
                    out += distance_length[d];
                } else {
                    out = format_whole(out, d);
                    *out++ = '\t';
                }
                if (count < plain_count_texts) {
                    std::memcpy(out, &small_counts.text[count], 4);
                    out += small_counts.length[count];
                } else {
                    out = format_whole(out, count);
                    *out++ = '\n';
                }
            }
            text.size = static_cast<std::size_t>(out - text.bytes.get());
        }
    }
}

// Formats the rows of keys `first` to before `last` after what `text` holds.
void format_keys(slice_text& text, plain_writer& writer, const std::string& lead,
                 const recurrence_table& table, const recurrence_baseline* baseline,
                 const table_significance* significance, key_index first, key_index last) {
    const bool compared =
        baseline != nullptr && baseline->kind != baseline_kind::none && significance != nullptr;
    if (!compared) {
        format_plain_rows(text, writer, lead, table, first, last);
        return;
    }
    slice_rows out{text};
    write_rows_of_keys(out, lead, table, baseline, significance, first, last);
}

// Rows formatted on a few threads at once: about this many rows a slice (whole keys).
constexpr std::size_t rows_per_slice = std::size_t{1} << 16;

key_index keys_per_slice(const recurrence_table& table) {
    const std::size_t keys = rows_per_slice / static_cast<std::size_t>(table.window);
    return static_cast<key_index>(std::max<std::size_t>(keys, 1));
}

// Slices formatted ahead of the one being written, per thread, when one thread writes them all.
constexpr std::size_t slices_in_flight_per_thread = 2;

// What the threads that format slices share.
struct slice_work {
    const recurrence_table* table = nullptr;
    const recurrence_baseline* baseline = nullptr;
    const table_significance* significance = nullptr;
    key_index keys_per_slice = 1;
    std::size_t slice_count = 0;
    std::mutex lock;
    std::condition_variable changed;
    std::size_t next_to_format = 0;
};

// Formats slice `slice` into `text`, which it replaces.
void format_slice(const slice_work& work, std::size_t slice, slice_text& text,
                  plain_writer& writer) {
    text.size = 0;
    const key_index first = static_cast<key_index>(slice) * work.keys_per_slice;
    const key_index last = std::min<key_index>(first + work.keys_per_slice, work.table->key_count);
    format_keys(text, writer, std::string(), *work.table, work.baseline, work.significance, first,
                last);
}

// Slices written where they belong in the file by the thread that formatted them: a slice's
// place is known once every slice before it is formatted (its offset is the sum of their
// sizes), so each thread formats its slice, waits for its offset, hands the next offset on,
// and writes while the others format. Slices are taken in order, so the thread with the first
// unplaced slice never waits. Into a compressed file each thread writes its slice's BGZF blocks,
// compressed before it waits: compression runs on every thread.
struct placed_slices {
    slice_work work;
    const report_sink* sink = nullptr;
    bool compressed = false;
    std::size_t next_to_place = 0;
    std::uint64_t next_offset = 0;
    std::uint64_t writeback_from = 0;
    int error_number = 0;  // the first failed write's
};

void format_and_place(placed_slices& placed) {
    slice_work& work = placed.work;
    slice_text text;
    plain_writer writer;
    bgzf_deflater deflater;
    std::unique_lock<std::mutex> guard(work.lock);
    while (work.next_to_format < work.slice_count && placed.error_number == 0) {
        const std::size_t slice = work.next_to_format++;
        guard.unlock();
        format_slice(work, slice, text, writer);
        const char* bytes = text.bytes.get();
        std::size_t size = text.size;
        if (placed.compressed) {
            bgzf_make_blocks(deflater, bytes, size);
            bytes = reinterpret_cast<const char*>(deflater.blocks.get());
            size = deflater.size;
        }
        guard.lock();
        work.changed.wait(
            guard, [&] { return placed.next_to_place == slice || placed.error_number != 0; });
        if (placed.error_number != 0) break;
        const std::uint64_t offset = placed.next_offset;
        placed.next_offset += size;
        ++placed.next_to_place;
        work.changed.notify_all();
        guard.unlock();
        const int error_number = report_sink_write_at(*placed.sink, bytes, size, offset);
        std::uint64_t writeback_from = 0;
        std::uint64_t writeback_to = 0;
        guard.lock();
        if (error_number != 0 && placed.error_number == 0) {
            placed.error_number = error_number;
            work.changed.notify_all();  // the threads waiting for their place stop
        }
        // The disk is started on everything below this slice's end every few megabytes; a page
        // another thread is still writing is simply written out again later.
        const std::uint64_t end = offset + size;
        if (end > placed.writeback_from && end - placed.writeback_from >= placed_writeback_step) {
            writeback_from = placed.writeback_from;
            writeback_to = end;
            placed.writeback_from = end;
        }
        if (writeback_to > writeback_from) {
            guard.unlock();
            report_sink_start_writeback_of(*placed.sink, writeback_from, writeback_to);
            guard.lock();
        }
    }
}

// Formats the slices on `threads` threads, each writing its own at its place in the file.
void write_placed_slices(report_sink& sink, std::uint64_t start, placed_slices& placed,
                         int threads) {
    placed.sink = &sink;
    placed.compressed = sink.compressed;
    placed.next_offset = start;
    placed.writeback_from = start;
    std::vector<std::thread> helpers;
    for (int i = 1; i < threads; ++i) helpers.emplace_back(format_and_place, std::ref(placed));
    format_and_place(placed);
    for (std::thread& helper : helpers) helper.join();
    if (placed.error_number == 0) {
        report_sink_start_writeback_of(sink, placed.writeback_from, placed.next_offset);
    }
    report_sink_end_positioned(sink, start, placed.next_offset, placed.error_number);
}

// Slices of the table formatted on several threads and written in key order by the calling
// thread, which formats slices too whenever the next one to write is not ready: for outputs
// that cannot be written at chosen offsets (pipes, files the sink does not own).
struct slice_ring {
    slice_work work;
    std::vector<slice_text> texts;  // slice i in texts[i % size]
    std::vector<bool> ready;
    std::size_t next_to_write = 0;
};

// Takes the next slice to format when the ring has room for it; false when none is left.
bool take_slice(slice_ring& ring, std::unique_lock<std::mutex>& guard, std::size_t& slice) {
    slice_work& work = ring.work;
    work.changed.wait(guard, [&] {
        return work.next_to_format == work.slice_count ||
               work.next_to_format < ring.next_to_write + ring.texts.size();
    });
    if (work.next_to_format == work.slice_count) return false;
    slice = work.next_to_format++;
    return true;
}

void format_slices(slice_ring& ring) {
    slice_work& work = ring.work;
    plain_writer writer;
    std::unique_lock<std::mutex> guard(work.lock);
    std::size_t slice;
    while (take_slice(ring, guard, slice)) {
        slice_text& text = ring.texts[slice % ring.texts.size()];
        guard.unlock();
        format_slice(work, slice, text, writer);
        guard.lock();
        ring.ready[slice % ring.texts.size()] = true;
        work.changed.notify_all();
    }
}

void write_slices(report_sink& sink, slice_ring& ring) {
    slice_work& work = ring.work;
    plain_writer writer;
    std::unique_lock<std::mutex> guard(work.lock);
    while (ring.next_to_write < work.slice_count) {
        const std::size_t place = ring.next_to_write % ring.texts.size();
        if (!ring.ready[place]) {
            // Format a slice rather than wait, when one is left and has room.
            if (work.next_to_format < work.slice_count &&
                work.next_to_format < ring.next_to_write + ring.texts.size()) {
                const std::size_t slice = work.next_to_format++;
                slice_text& text = ring.texts[slice % ring.texts.size()];
                guard.unlock();
                format_slice(work, slice, text, writer);
                guard.lock();
                ring.ready[slice % ring.texts.size()] = true;
                continue;
            }
            work.changed.wait(guard, [&] { return ring.ready[place]; });
        }
        const slice_text& text = ring.texts[place];
        guard.unlock();
        report_sink_write(sink, text.bytes.get(), text.size);
        guard.lock();
        ring.ready[place] = false;
        ++ring.next_to_write;
        work.changed.notify_all();
    }
}

void write_ring_slices(report_sink& sink, slice_ring& ring, int threads) {
    ring.texts.resize(slices_in_flight_per_thread * static_cast<std::size_t>(threads));
    ring.ready.assign(ring.texts.size(), false);
    std::vector<std::thread> helpers;
    for (int i = 1; i < threads; ++i) helpers.emplace_back(format_slices, std::ref(ring));
    write_slices(sink, ring);
    for (std::thread& helper : helpers) helper.join();
}

void start_work(slice_work& work, const recurrence_table& table,
                const recurrence_baseline* baseline, const table_significance* significance) {
    work.table = &table;
    work.baseline = baseline;
    work.significance = significance;
    work.keys_per_slice = keys_per_slice(table);
    work.slice_count =
        static_cast<std::size_t>((table.key_count + work.keys_per_slice - 1) / work.keys_per_slice);
}

}  // namespace

void write_recurrences_tsv(report_sink& sink, const recurrence_table& table,
                           const recurrence_baseline* baseline,
                           const table_significance* significance, int threads) {
    const bool compared =
        baseline != nullptr && baseline->kind != baseline_kind::none && significance != nullptr;
    write_recurrences_header(sink, std::string(), compared);
    const key_index per_slice = keys_per_slice(table);
    if (threads <= 1 || table.key_count <= per_slice) {
        write_recurrences_rows(sink, std::string(), table, baseline, significance);
        return;
    }
    std::uint64_t start = 0;
    if (report_sink_begin_positioned(sink, start)) {
        placed_slices placed;
        start_work(placed.work, table, baseline, significance);
        write_placed_slices(sink, start, placed, threads);
        return;
    }
    slice_ring ring;
    start_work(ring.work, table, baseline, significance);
    write_ring_slices(sink, ring, threads);
}

void write_recurrences_rows(report_sink& sink, const std::string& lead,
                            const recurrence_table& table, const recurrence_baseline* baseline,
                            const table_significance* significance,
                            const std::vector<key_index>* rows, std::size_t last_distance) {
    const bool compared =
        baseline != nullptr && baseline->kind != baseline_kind::none && significance != nullptr;
    if (compared) {
        sink_rows out{sink, {}};
        if (rows == nullptr) {
            write_rows_of_keys(out, lead, table, baseline, significance, 0, table.key_count);
            return;
        }
        for (const key_index key : *rows)
            write_rows_of_keys(out, lead, table, baseline, significance, key, key + 1);
        return;
    }
    // Rows without a baseline gather in a text of their own, handed to the sink a buffer's
    // worth at a time (the sink writes so large a text straight to the file).
    slice_text text;
    plain_writer writer;
    const auto rows_of = [&](key_index first, key_index last) {
        for (key_index key = first; key < last; ++key) {
            format_plain_rows(text, writer, lead, table, key, key + 1, last_distance);
            if (text.size >= report_buffer_size) {
                report_sink_write(sink, text.bytes.get(), text.size);
                text.size = 0;
            }
        }
    };
    if (rows == nullptr) {
        rows_of(0, table.key_count);
    } else {
        for (const key_index key : *rows) rows_of(key, key + 1);
    }
    report_sink_write(sink, text.bytes.get(), text.size);
}

}  // namespace keydist
