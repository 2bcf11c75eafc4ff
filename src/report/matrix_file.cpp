/*
 * Writes the table of counts, and optionally the expected counts of a baseline, as an HDF5 file
 * with attributes and names for the rows and columns. Small datasets go through the library's
 * ordinary calls. The two large tables are cut into chunks of whole rows, which several threads
 * fill, shuffle and compress into a ring of slots, while the calling thread hands them to HDF5 in
 * order. Helper threads never call the library. Each step returns false on failure after storing
 * one message through matrix_writer, and the file counts as written only once it has closed
 * successfully.
 */
#include "report/matrix_file.h"

#include <hdf5.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>

#include "report/chunk_deflate.h"
#include "sequence/base_codes.h"

// H5Dwrite_chunk stores the bytes as given, with no type conversion, so the layout in memory has
// to be the layout in the file already.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "chunks are packed from the values' bytes in memory, little-endian in the file");

namespace keydist {

namespace {

// Chunks hold whole rows, a power of two of them, at most this many bytes when a row fits:
// the default chunk cache of HDF5 readers (1 MiB) then keeps the chunk of the rows being read.
constexpr std::size_t chunk_bytes_limit = std::size_t{1} << 20;
// Filters of the two tables, in pipeline order: a chunk whose deflate gains nothing is stored
// shuffled only, the deflate filter's bit set in its mask.
constexpr std::uint32_t deflate_skipped = 1u << 1;

// An HDF5 identifier, closed when it goes.
struct h5_handle {
    // HDF5 reports failure with a negative identifier, so a failed create call can be wrapped
    // directly and tested with valid(); the destructor then closes nothing. Handles in one scope
    // close in reverse order of declaration.
    hid_t id = H5I_INVALID_HID;
    herr_t (*close)(hid_t) = nullptr;
    h5_handle(hid_t value, herr_t (*closer)(hid_t)) : id(value), close(closer) {}
    ~h5_handle() {
        if (id >= 0) close(id);
    }
    // A copy would close the same identifier a second time.
    h5_handle(const h5_handle&) = delete;
    h5_handle& operator=(const h5_handle&) = delete;
    bool valid() const { return id >= 0; }
    // Closes now; false when closing failed (for the file: its last writes).
    bool finish() {
        const herr_t status = close(id);
        // Marks the handle as closed even when closing failed, so that the destructor does not try
        // again.
        id = H5I_INVALID_HID;
        return status >= 0;
    }
};

// While it lives, HDF5 prints nothing when a call fails; the error stack is read instead.
struct quiet_errors {
    H5E_auto2_t function = nullptr;
    void* data = nullptr;
    // Saves the current handler and its data before switching printing off, so that the destructor
    // can put both back. Errors are still recorded on the stack, where hdf5_reason reads them.
    quiet_errors() {
        H5Eget_auto2(H5E_DEFAULT, &function, &data);
        H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    }
    ~quiet_errors() { H5Eset_auto2(H5E_DEFAULT, function, data); }
    quiet_errors(const quiet_errors&) = delete;
    quiet_errors& operator=(const quiet_errors&) = delete;
};

// Called for each entry of the error stack. Walking upward starts at the innermost failure, so
// depth 0 is the deepest one; returning 0 continues the walk. The text is copied because the stack
// is cleared afterwards.
herr_t keep_deepest(unsigned depth, const H5E_error2_t* entry, void* context) {
    if (depth == 0 && entry->desc != nullptr) *static_cast<std::string*>(context) = entry->desc;
    return 0;
}

// What HDF5 says about the failure that just happened: the system's message when a read or
// write of the file failed, else the innermost description.
std::string hdf5_reason() {
    // Must run before another HDF5 call, since library calls normally clear the error stack on
    // entry. In return writer.fail(...) this holds, because the message is built before the local
    // handles are destroyed.
    std::string deepest;
    H5Ewalk2(H5E_DEFAULT, H5E_WALK_UPWARD, keep_deepest, &deepest);
    H5Eclear2(H5E_DEFAULT);
    // A description containing error message = 'No space left on device' yields just the words
    // between the quotes.
    const std::string marker = "error message = '";
    const std::size_t at = deepest.find(marker);
    if (at != std::string::npos) {
        const std::size_t from = at + marker.size();
        const std::size_t end = deepest.find('\'', from);
        if (end != std::string::npos) return deepest.substr(from, end - from);
    }
    return deepest.empty() ? "the HDF5 library failed" : deepest;
}

// Holds references only, so the name and the error string must outlive it. The name is used for
// messages and may differ from the path being written. fail returns false, which lets a caller
// record the reason and leave in one statement.
struct matrix_writer {
    const std::string& name;
    std::string& error;
    bool fail(const std::string& step) {
        error = "cannot write '" + name + "': " + step + ": " + hdf5_reason();
        return false;
    }
};

bool write_attribute(matrix_writer& writer, hid_t object, const char* attribute, hid_t type,
                     const void* value) {
    // The attribute holds a single value. The same type describes it in the file and in memory, so
    // value must point to data laid out exactly as that type says.
    h5_handle space(H5Screate(H5S_SCALAR), H5Sclose);
    if (!space.valid()) return writer.fail("attribute " + std::string(attribute));
    h5_handle made(H5Acreate2(object, attribute, type, space.id, H5P_DEFAULT, H5P_DEFAULT),
                   H5Aclose);
    if (!made.valid() || H5Awrite(made.id, type, value) < 0)
        return writer.fail("attribute " + std::string(attribute));
    return true;
}

bool write_text_attribute(matrix_writer& writer, hid_t object, const char* attribute,
                          const std::string& value) {
    h5_handle type(H5Tcopy(H5T_C_S1), H5Tclose);
    if (!type.valid() || H5Tset_size(type.id, H5T_VARIABLE) < 0 ||
        H5Tset_cset(type.id, H5T_CSET_UTF8) < 0) {
        return writer.fail("attribute " + std::string(attribute));
    }
    // For a variable-length string HDF5 expects the address of a char pointer, not the characters
    // themselves, hence the extra variable. The text ends at its first null character.
    const char* text = value.c_str();
    return write_attribute(writer, object, attribute, type.id, &text);
}

// A dataset's creation properties: no modification times, so that the same table always
// makes the same bytes.
hid_t dataset_properties() {
    // The caller owns the returned identifier and closes it through an h5_handle. If the setting
    // fails, the list is closed here and an invalid identifier is returned.
    const hid_t properties = H5Pcreate(H5P_DATASET_CREATE);
    if (properties >= 0 && H5Pset_obj_track_times(properties, 0) < 0) {
        H5Pclose(properties);
        return H5I_INVALID_HID;
    }
    return properties;
}

// A one-dimensional dataset of `count` values, written whole, with its description.
bool write_small_dataset(matrix_writer& writer, hid_t file, const char* dataset, hid_t type,
                         std::size_t count, const void* values, const char* description) {
    const hsize_t size = count;
    h5_handle space(H5Screate_simple(1, &size, nullptr), H5Sclose);
    h5_handle properties(dataset_properties(), H5Pclose);
    if (!space.valid() || !properties.valid()) return writer.fail(dataset);
    h5_handle made(
        H5Dcreate2(file, dataset, type, space.id, H5P_DEFAULT, properties.id, H5P_DEFAULT),
        H5Dclose);
    // The type serves for both file and memory, so no conversion takes place. These datasets have
    // no chunks and no filters.
    if (!made.valid() || H5Dwrite(made.id, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, values) < 0)
        return writer.fail(dataset);
    return write_text_attribute(writer, made.id, "description", description);
}

// One of the two tables: rows of `columns` values of `value_size` bytes, filled a block of
// rows at a time by `fill` (into `count` rows from `first`, row after row).
struct table_layout {
    std::size_t rows = 0;
    std::size_t columns = 0;
    std::size_t value_size = 0;
    // A power of two, at least 1. The last chunk may cover fewer rows of the table.
    std::size_t rows_per_chunk = 0;
};

// What one thread needs to pack chunks.
struct chunk_work {
    // Each thread has its own set and keeps it from chunk to chunk, so the fillers need no lock
    // and the buffers are allocated anew only when they grow. The count filler uses counts, the
    // expectation filler uses expected.
    std::vector<std::uint64_t> counts;
    std::vector<double> expected;
    std::vector<unsigned char> raw;
    std::vector<unsigned char> shuffled;
    zlib_deflater deflater;
};

using row_filler = std::function<void(std::size_t first, std::size_t count, chunk_work& work,
                                      unsigned char* bytes)>;

// The bytes as they go to the file, with HDF5's filter mask: a set bit means that the filter at
// that position in the pipeline was skipped for this chunk, and 0 means that both were applied.
struct packed_chunk {
    std::vector<unsigned char> bytes;
    std::uint32_t filters = 0;
};

table_layout layout_of(std::size_t rows, std::size_t columns, std::size_t value_size) {
    table_layout layout{rows, columns, value_size, 1};
    const std::size_t row_bytes = columns * value_size;
    // Doubles the rows while the chunk stays within both the table and the byte limit. With 1024
    // rows of 1001 four-byte counts, a row takes 4004 bytes: 256 rows take 1025024 bytes and fit
    // in 1048576, 512 do not. A row larger than the limit gets a chunk of its own.
    while (layout.rows_per_chunk * 2 <= rows &&
           layout.rows_per_chunk * 2 * row_bytes <= chunk_bytes_limit)
        layout.rows_per_chunk *= 2;
    return layout;
}

void pack_chunk(const table_layout& layout, const row_filler& fill, std::size_t chunk,
                chunk_work& work, packed_chunk& packed) {
    const std::size_t first = chunk * layout.rows_per_chunk;
    // Keeps the filler from being asked for rows beyond the end of the table.
    const std::size_t rows = std::min(layout.rows_per_chunk, layout.rows - first);
    const std::size_t values = rows * layout.columns;
    const std::size_t bytes = values * layout.value_size;
    work.raw.resize(bytes);
    fill(first, rows, work, work.raw.data());
    work.shuffled.resize(bytes);
    // Must give the layout of HDF5's own shuffle filter, which readers undo: the first byte of
    // every value, then the second bytes, and so on. The four-byte values 0x102 and 0x103 become
    // 02 03 01 01 00 00 00 00, and such runs of zeros compress well.
    shuffle_bytes(work.raw.data(), values, layout.value_size, work.shuffled.data());
    if (zlib_deflate(work.deflater, work.shuffled.data(), bytes, packed.bytes)) {
        packed.filters = 0;
    } else {
        // Deflate gained nothing, so the shuffled bytes are stored as they are. Shuffle is filter
        // 0 and deflate filter 1, so the mask has bit 1 set and readers only undo the shuffle.
        packed.bytes.assign(work.shuffled.begin(), work.shuffled.end());
        packed.filters = deflate_skipped;
    }
}

// Chunks packed on several threads and written in order by the calling thread, which packs
// chunks too whenever the next one to write is not ready. Only the calling thread calls HDF5.
struct chunk_ring {
    // The lock guards the two positions, the ready flags and stopped. The contents of a slot are
    // used without it: they belong to the packing thread from the moment it takes the chunk until
    // ready is set, and to the writer from then until next_to_write moves on. next_to_pack is
    // never behind next_to_write by the time a chunk is written, nor ahead of it by more than the
    // number of slots.
    const table_layout* layout = nullptr;
    const row_filler* fill = nullptr;
    std::size_t chunk_count = 0;
    std::vector<packed_chunk> slots;  // chunk i in slots[i % size]
    std::vector<char> ready;
    std::mutex lock;
    std::condition_variable changed;
    std::size_t next_to_pack = 0;
    std::size_t next_to_write = 0;
    bool stopped = false;  // a write failed: nothing more is packed
};

// Call with the lock held. The last condition keeps a slot from being overwritten before it is
// written out: with 4 slots, chunk 5 shares slot 1 with chunk 1 and may be packed only once
// next_to_write is 2.
bool may_pack(const chunk_ring& ring) {
    return !ring.stopped && ring.next_to_pack < ring.chunk_count &&
           ring.next_to_pack < ring.next_to_write + ring.slots.size();
}

// Packs the next chunk into its slot, the lock released meanwhile (held on entry and on
// return; may_pack(ring) must hold).
void pack_next(chunk_ring& ring, std::unique_lock<std::mutex>& guard, chunk_work& work) {
    // The number is taken under the lock, so no two threads pack the same chunk.
    const std::size_t chunk = ring.next_to_pack++;
    packed_chunk& slot = ring.slots[chunk % ring.slots.size()];
    guard.unlock();
    pack_chunk(*ring.layout, *ring.fill, chunk, work, slot);
    guard.lock();
    ring.ready[chunk % ring.slots.size()] = 1;
    // The writer and the helpers wait on one condition variable for different things; waking a
    // single thread might reach one that cannot proceed.
    ring.changed.notify_all();
}

// The body of a helper thread. It sleeps while the ring is full and ends once every chunk has been
// taken or a write has failed.
void pack_chunks(chunk_ring& ring) {
    chunk_work work;
    std::unique_lock<std::mutex> guard(ring.lock);
    for (;;) {
        ring.changed.wait(guard, [&] {
            return ring.stopped || ring.next_to_pack == ring.chunk_count || may_pack(ring);
        });
        // The wait has ended, so if packing is still not allowed, either the ring was stopped or
        // no chunk is left to take.
        if (!may_pack(ring)) return;
        pack_next(ring, guard, work);
    }
}

bool write_chunks(matrix_writer& writer, hid_t dataset, chunk_ring& ring, const char* name) {
    chunk_work work;
    std::unique_lock<std::mutex> guard(ring.lock);
    while (ring.next_to_write < ring.chunk_count) {
        const std::size_t place = ring.next_to_write % ring.slots.size();
        if (!ring.ready[place]) {
            // Packing here keeps the calling thread busy and makes the scheme work without
            // helpers. The chunk packed may be a later one than the chunk awaited, so the loop
            // looks at the flag again afterwards.
            if (may_pack(ring)) {
                pack_next(ring, guard, work);
                continue;
            }
            // This wait ends: only this thread sets stopped, so packing is barred because the ring
            // is full or no chunks are left. Either way a helper has already taken the awaited
            // chunk and will set its flag.
            ring.changed.wait(guard, [&] { return ring.ready[place] != 0; });
        }
        const packed_chunk& slot = ring.slots[place];
        // HDF5 wants the chunk's first element, not its number: chunk 3 of 256 rows starts at row
        // 768, column 0.
        const hsize_t offset[2] = {ring.next_to_write * ring.layout->rows_per_chunk, 0};
        // Writing without the lock lets helpers go on packing. The slot cannot be reused
        // meanwhile, because next_to_write has not moved.
        guard.unlock();
        const bool written = H5Dwrite_chunk(dataset, H5P_DEFAULT, slot.filters, offset,
                                            slot.bytes.size(), slot.bytes.data()) >= 0;
        guard.lock();
        if (!written) {
            // Helpers asleep on a full ring must be woken to see the flag, or the join in
            // write_table would wait forever.
            ring.stopped = true;
            ring.changed.notify_all();
            return writer.fail(name);
        }
        // The flag is cleared in the same locked section that frees the slot; otherwise the old
        // flag would pass for the chunk that takes the slot next.
        ring.ready[place] = 0;
        ++ring.next_to_write;
        ring.changed.notify_all();
    }
    return true;
}

// Creates a chunked, shuffled and deflated table and writes all its rows.
bool write_table(matrix_writer& writer, hid_t file, const char* name, hid_t type,
                 const table_layout& layout, const row_filler& fill, int threads,
                 const std::string& description) {
    const hsize_t size[2] = {layout.rows, layout.columns};
    // A chunk spans all columns, so chunks differ only in their first row.
    const hsize_t chunk[2] = {layout.rows_per_chunk, layout.columns};
    h5_handle space(H5Screate_simple(2, size, nullptr), H5Sclose);
    h5_handle properties(dataset_properties(), H5Pclose);
    // The order of the calls sets the filter positions that deflate_skipped relies on: shuffle
    // first, deflate second. They only declare how chunks are to be read; the packing itself is
    // done by pack_chunk.
    if (!space.valid() || !properties.valid() || H5Pset_chunk(properties.id, 2, chunk) < 0 ||
        H5Pset_shuffle(properties.id) < 0 || H5Pset_deflate(properties.id, 1) < 0) {
        return writer.fail(name);
    }
    h5_handle made(H5Dcreate2(file, name, type, space.id, H5P_DEFAULT, properties.id, H5P_DEFAULT),
                   H5Dclose);
    if (!made.valid()) return writer.fail(name);
    if (!write_text_attribute(writer, made.id, "description", description)) return false;

    chunk_ring ring;
    ring.layout = &layout;
    ring.fill = &fill;
    ring.chunk_count = (layout.rows + layout.rows_per_chunk - 1) / layout.rows_per_chunk;
    const std::size_t workers = static_cast<std::size_t>(std::max(1, threads));
    // Two slots per thread let packing run ahead of the writer while bounding memory. With 4
    // chunks and 8 threads there are 4 slots and 3 helpers, as the calling thread packs too.
    ring.slots.resize(std::min(ring.chunk_count, 2 * workers));
    ring.ready.assign(ring.slots.size(), 0);
    std::vector<std::thread> helpers;
    for (std::size_t i = 1; i < workers && i < ring.chunk_count; ++i)
        helpers.emplace_back(pack_chunks, std::ref(ring));
    const bool written = write_chunks(writer, made.id, ring, name);
    // The helpers refer to the ring, the layout and the filler, so they must have ended before
    // this function returns, whether the writing succeeded or not.
    for (std::thread& helper : helpers) helper.join();
    if (!written) return false;
    // Closed explicitly, because the destructor would ignore a failure.
    return made.finish() || writer.fail(name);
}

bool write_counts(matrix_writer& writer, hid_t file, const recurrence_table& table, int threads) {
    const std::size_t value_size = matrix_count_bytes(table);
    const table_layout layout = layout_of(static_cast<std::size_t>(table.key_count),
                                          static_cast<std::size_t>(table.window), value_size);
    // Runs on several threads at once: it only reads the table, and it writes to the thread's own
    // work and to the bytes it is given. recurrence_row must therefore allow concurrent calls.
    const row_filler fill = [&table, value_size](std::size_t first, std::size_t count,
                                                 chunk_work& work, unsigned char* bytes) {
        const std::size_t columns = static_cast<std::size_t>(table.window);
        work.counts.resize(columns);
        for (std::size_t r = 0; r < count; ++r) {
            recurrence_row(table, static_cast<key_index>(first + r), work.counts.data());
            unsigned char* const row = bytes + r * columns * value_size;
            if (value_size == sizeof(std::uint64_t)) {
                std::memcpy(row, work.counts.data(), columns * value_size);
                continue;
            }
            for (std::size_t d = 0; d < columns; ++d) {
                // Loses nothing as long as no count exceeds table.positions, because four-byte
                // values are chosen only when that number fits in 32 bits.
                const std::uint32_t narrow = static_cast<std::uint32_t>(work.counts[d]);
                std::memcpy(row + d * sizeof narrow, &narrow, sizeof narrow);
            }
        }
    };
    const std::string description =
        std::string("recurrences of each key-string (row) at each distance in bases (column): ") +
        (table.every_pair ? "every later occurrence within D with no N between"
                          : "the nearest later occurrence of every key-string position");
    return write_table(writer, file, "counts",
                       value_size == sizeof(std::uint64_t) ? H5T_STD_U64LE : H5T_STD_U32LE, layout,
                       fill, threads, description);
}

bool write_expected(matrix_writer& writer, hid_t file, const recurrence_table& table,
                    const recurrence_baseline& baseline, const std::string& baseline_name,
                    int threads) {
    const table_layout layout = layout_of(static_cast<std::size_t>(table.key_count),
                                          static_cast<std::size_t>(table.window), sizeof(double));
    const std::size_t columns = layout.columns;
    const row_filler fill = [&baseline, columns](std::size_t first, std::size_t count,
                                                 chunk_work& work, unsigned char* bytes) {
        for (std::size_t r = 0; r < count; ++r) {
            baseline_expected_row(baseline, static_cast<key_index>(first + r), work.expected);
            // Makes the row exactly as wide as the table, filling with zeros or cutting, so that
            // the copy below never reads past the vector.
            work.expected.resize(columns);
            const std::size_t row_bytes = columns * sizeof(double);
            std::memcpy(bytes + r * row_bytes, work.expected.data(), row_bytes);
        }
    };
    return write_table(writer, file, "expected", H5T_IEEE_F64LE, layout, fill, threads,
                       "expected count of each key-string (row) at each distance (column) under "
                       "the baseline " +
                           baseline_name);
}

bool write_row_and_column_names(matrix_writer& writer, hid_t file, const recurrence_table& table) {
    const std::size_t length = static_cast<std::size_t>(table.key_length);
    // The letters of all key-strings stand one after another without terminators: AAA and AAC are
    // stored as AAAAAC.
    std::vector<char> letters(static_cast<std::size_t>(table.key_count) * length);
    char key[max_key_length + 1];
    for (key_index k = 0; k < table.key_count; ++k) {
        key_string_letters(k, table.key_length, key);
        std::memcpy(letters.data() + static_cast<std::size_t>(k) * length, key, length);
    }
    h5_handle text(H5Tcopy(H5T_C_S1), H5Tclose);
    // The copied C string type ends with a null within its size, which would cost the last letter
    // of a key-string. Null padding lets all the letters count.
    if (!text.valid() || H5Tset_size(text.id, length) < 0 ||
        H5Tset_strpad(text.id, H5T_STR_NULLPAD) < 0) {
        return writer.fail("key_strings");
    }
    if (!write_small_dataset(writer, file, "key_strings", text.id,
                             static_cast<std::size_t>(table.key_count), letters.data(),
                             "the key-string of each row of counts, in row order: A < C < G < T "
                             "from the first base"))
        return false;
    // One value for each column: column d stands for distance d, so there is one more column than
    // the maximum distance.
    std::vector<std::int32_t> distances(static_cast<std::size_t>(table.window));
    for (std::size_t d = 0; d < distances.size(); ++d) distances[d] = static_cast<std::int32_t>(d);
    return write_small_dataset(writer, file, "distances", H5T_STD_I32LE, distances.size(),
                               distances.data(),
                               "the distance in bases of each column of counts, 0 to D");
}

bool write_file_attributes(matrix_writer& writer, hid_t file, const recurrence_table& table,
                           const matrix_provenance& provenance) {
    // The values are copied into variables whose type matches the 32-bit type named in the file,
    // since write_attribute takes only an address.
    const std::int32_t key_length = table.key_length;
    const std::int32_t max_distance = table.window - 1;
    if (!write_attribute(writer, file, "K", H5T_STD_I32LE, &key_length) ||
        !write_attribute(writer, file, "D", H5T_STD_I32LE, &max_distance) ||
        !write_text_attribute(writer, file, "genome", provenance.genome) ||
        !write_text_attribute(writer, file, "version", provenance.version) ||
        !write_text_attribute(writer, file, "pairs", table.every_pair ? "all" : "nearest")) {
        return false;
    }
    // Without a baseline name neither its attribute nor its settings are written.
    if (provenance.baseline.empty()) return true;
    if (!write_text_attribute(writer, file, "baseline", provenance.baseline)) return false;
    // Each setting becomes an attribute of the file under its own name, so it must not repeat one
    // written above: creating an attribute that exists already fails.
    for (const auto& [setting, value] : provenance.baseline_settings) {
        if (!write_attribute(writer, file, setting.c_str(), H5T_STD_U64LE, &value)) return false;
    }
    return true;
}

}  // namespace

// Decides the width for the whole table from the number of positions, without scanning the counts.
// Up to 4294967295 positions use four bytes, one more uses eight.
std::size_t matrix_count_bytes(const recurrence_table& table) {
    return table.positions <= std::numeric_limits<std::uint32_t>::max() ? sizeof(std::uint32_t)
                                                                        : sizeof(std::uint64_t);
}

// Estimates the working memory of write_matrix_file without the table. Four chunks per thread
// cover the raw and shuffled buffers and two ring slots. Rows are taken at eight bytes a value,
// the widest stored. For a distance of 1000 a row is 8008 bytes, and a thread needs 4194304 +
// 32032 + 524288 = 4750624 bytes.
std::uint64_t matrix_writing_bytes(std::int32_t max_distance, int threads) {
    const std::uint64_t row = sizeof(double) * (static_cast<std::uint64_t>(max_distance) + 1);
    const std::uint64_t chunk = std::max<std::uint64_t>(chunk_bytes_limit, row);
    // The compressor's own buffer is about 300 kB at level 1.
    const std::uint64_t per_thread = 4 * chunk + 4 * row + (std::uint64_t{512} << 10);
    return per_thread * static_cast<std::uint64_t>(std::max(1, threads));
}

// Returns true only when everything has been written and the file has closed. After a failure
// error holds the message, and a partly written file stays at path for the caller to deal with.
bool write_matrix_file(const std::string& path, const std::string& name,
                       const recurrence_table& table, const recurrence_baseline* baseline,
                       const matrix_provenance& provenance, int threads, std::string& error) {
    // A file whose last writes failed (a full disk) cannot be closed, and the library's own
    // cleanup at exit would then crash on it; the process's end frees what it holds. Takes
    // effect only before the library's first use (later calls fail, changing nothing).
    H5dont_atexit();
    // Declared before the handles, so it is destroyed after them and their closing on a failed run
    // prints nothing either.
    quiet_errors quiet;
    matrix_writer writer{name, error};
    h5_handle access(H5Pcreate(H5P_FILE_ACCESS), H5Pclose);
    // The file is new and private to this run until it is renamed: no lock is needed, and
    // file systems that refuse locks (some network ones) still take it.
    if (!access.valid() || H5Pset_file_locking(access.id, false, true) < 0 ||
        H5Pset_fclose_degree(access.id, H5F_CLOSE_STRONG) < 0) {
        return writer.fail("file access");
    }
    // An existing file at this path is emptied. The strong close degree set above makes closing
    // the file also close objects still open in it.
    h5_handle file(H5Fcreate(path.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, access.id), H5Fclose);
    if (!file.valid()) return writer.fail("creating the file");
    const bool compared = baseline != nullptr && baseline->kind != baseline_kind::none;
    if (!write_file_attributes(writer, file.id, table, provenance) ||
        !write_row_and_column_names(writer, file.id, table) ||
        !write_counts(writer, file.id, table, threads) ||
        (compared &&
         !write_expected(writer, file.id, table, *baseline, provenance.baseline, threads))) {
        return false;
    }
    // Data may still be on its way to the disk until the file closes, so a full disk can show only
    // here; leaving the close to the destructor would report success.
    return file.finish() || writer.fail("closing the file");
}

}  // namespace keydist
