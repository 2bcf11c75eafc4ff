// Fuzz target: the genome reader. Arbitrary text, compressed in any of the formats the reader
// knows (or taken as it is), read in any of its modes, must give exactly what the literal reading
// of tests/support/reading_reference.h gives; cut-short compressed data must be an error. The
// FASTA scanner alone is also checked against a per-byte model on text cut into pieces.
//
// Input: 4 control bytes, then the text.
//   byte 0, bits 0-2: 0 plain, 1 gzip, 2 xz, 3 bzip2, 4 zstd, 5 the bytes as they are (to reach
//     the decoders with damaged data), 6-7 plain; bits 3-5: the reading mode (ambiguity codes as
//     N, FASTQ recognised, text that is not nucleotides refused); bit 6: the compressed file is
//     cut short at a place chosen by byte 1.
//   bytes 1-2: how the scanner's pieces are cut.
//   byte 3: below 16 the file comes through a pipe written in pieces by a second thread (slow);
//     otherwise the reader reads it from a memory file directly.
#include <lzma.h>
#include <sanitizer/asan_interface.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fuzz_check.h"
#include "sequence/decompression.h"
#include "sequence/genome_reader.h"
#include "support/compress_bytes.h"
#include "support/gzip_bytes.h"
#include "support/reading_reference.h"

namespace {

using keydist::base_code;

// The FASTA rules byte by byte, with no look-ahead: a '>' that begins a line opens a header,
// which a line feed ends; outside headers the ten base letters are kept and everything else is
// dropped; headers with no base between them note one record start.
struct model_result {
    std::vector<base_code> codes;
    std::vector<std::size_t> record_starts;
};

model_result model_read(const unsigned char* text, std::size_t size) {
    model_result result;
    bool at_line_start = true;
    bool in_header = false;
    for (std::size_t i = 0; i < size; ++i) {
        const unsigned char byte = text[i];
        if (at_line_start && byte == '>') {
            in_header = true;
            if (result.record_starts.empty() ||
                result.record_starts.back() != result.codes.size()) {
                result.record_starts.push_back(result.codes.size());
            }
        } else if (!in_header) {
            const char* const letters = "ACGTNacgtn";
            for (int code = 0; code < 10; ++code) {
                if (byte == static_cast<unsigned char>(letters[code])) {
                    result.codes.push_back(static_cast<base_code>(code % 5));
                }
            }
        }
        if (byte == '\n') in_header = false;
        at_line_start = byte == '\n';
    }
    return result;
}

std::uint32_t next_random(std::uint32_t& state) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

// Piece sizes drawn from the seed: all ones, small, medium or whole, with empty pieces mixed in.
std::vector<std::size_t> cut(std::uint32_t seed, std::size_t size) {
    const std::size_t largest[4] = {1, 7, 300, size + 1};
    const std::size_t limit = largest[seed & 3];
    std::uint32_t state = seed | 1;
    std::vector<std::size_t> pieces;
    std::size_t done = 0;
    while (done < size) {
        std::size_t piece = next_random(state) % (limit + 1);
        if (piece > size - done) piece = size - done;
        pieces.push_back(piece);
        done += piece;
    }
    return pieces;
}

void check_scan(const unsigned char* text, const std::vector<std::size_t>& pieces,
                const model_result& expected) {
    // Growing vector.
    keydist::fasta_scan_state state;
    std::vector<base_code> codes;
    std::vector<std::size_t> starts;
    std::size_t at = 0;
    for (const std::size_t piece : pieces) {
        keydist::scan_fasta_text(state, text + at, piece, codes, starts);
        at += piece;
    }
    FUZZ_CHECK(codes == expected.codes);
    FUZZ_CHECK(starts == expected.record_starts);

    // Raw output with room for exactly one code per byte of each piece, so that any write past
    // it is caught: one buffer for all pieces, the part of it past the piece poisoned (an
    // allocation per piece made pieces of one byte cost most of a run).
    keydist::fasta_scan_state raw_state;
    std::vector<base_code> joined;
    std::vector<std::size_t> raw_starts;
    std::size_t largest = 0;
    for (const std::size_t piece : pieces) largest = std::max(largest, piece);
    std::unique_ptr<base_code[]> out(new base_code[largest + 1]);
    at = 0;
    for (const std::size_t piece : pieces) {
        ASAN_POISON_MEMORY_REGION(out.get() + piece, largest + 1 - piece);
        const std::size_t written = keydist::scan_fasta_text(raw_state, text + at, piece, out.get(),
                                                             joined.size(), raw_starts);
        ASAN_UNPOISON_MEMORY_REGION(out.get(), largest + 1);
        FUZZ_CHECK(written <= piece);
        joined.insert(joined.end(), out.get(), out.get() + written);
        at += piece;
    }
    FUZZ_CHECK(joined == expected.codes);
    FUZZ_CHECK(raw_starts == expected.record_starts);
}

void write_pieces(int fd, const std::string& bytes, std::vector<std::size_t> pieces) {
    std::size_t at = 0;
    for (const std::size_t piece : pieces) {
        std::size_t left = piece;
        while (left > 0) {
            const ssize_t written = ::write(fd, bytes.data() + at, left);
            if (written <= 0) {
                ::close(fd);
                return;  // the reader stopped early (data it refused)
            }
            at += static_cast<std::size_t>(written);
            left -= static_cast<std::size_t>(written);
        }
    }
    ::close(fd);
}

struct reading {
    int status = 0;
    bool started = false;
    std::size_t blocks = 0;  // non-empty blocks handed out
    std::vector<base_code> codes;
    std::vector<std::size_t> record_starts;
    keydist::genome_stats stats;
};

reading read_all(int fd, const keydist::genome_reader_options& options) {
    reading result;
    keydist::genome_reader reader;
    FUZZ_CHECK(keydist::genome_reader_attach(reader, fd, "fuzz"));
    reader.options = options;
    result.started = keydist::genome_reader_start(reader);
    do {
        result.status = keydist::genome_reader_next(reader);
        FUZZ_CHECK(reader.codes.empty() == (result.status <= 0));
        FUZZ_CHECK(reader.codes.size() <= keydist::genome_block_capacity);
        FUZZ_CHECK(reader.record_starts.size() <= reader.codes.size() + 1);
        if (result.status < 0) {
            FUZZ_CHECK(!reader.error.empty());
            break;
        }
        for (const std::size_t start : reader.record_starts) {
            FUZZ_CHECK(start <= reader.codes.size());
            result.record_starts.push_back(result.codes.size() + start);
        }
        result.blocks += result.status > 0;
        result.codes.insert(result.codes.end(), reader.codes.begin(), reader.codes.end());
    } while (result.status > 0);
    FUZZ_CHECK(result.started || result.status < 0);
    result.stats = reader.stats;
    return result;
}

reading read_file(const std::string& bytes, bool through_pipe, std::uint32_t seed,
                  const keydist::genome_reader_options& options) {
    if (through_pipe) {
        int ends[2];
        FUZZ_CHECK(::pipe(ends) == 0);
        std::thread writer(write_pieces, ends[1], std::cref(bytes), cut(seed, bytes.size()));
        reading result = read_all(ends[0], options);
        ::close(ends[0]);
        writer.join();
        return result;
    }
    const int fd = ::memfd_create("fuzz_reader", MFD_CLOEXEC);
    FUZZ_CHECK(fd >= 0);
    FUZZ_CHECK(::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()));
    FUZZ_CHECK(::lseek(fd, 0, SEEK_SET) == 0);
    reading result = read_all(fd, options);
    ::close(fd);
    return result;
}

// An xz stream with the smallest dictionary (4 KiB): the encoder and the reader's decoder then
// take kilobytes instead of the megabytes of the presets, which cost most of every xz input.
std::string xz_small_dictionary(const std::string& text) {
    lzma_options_lzma lzma{};
    FUZZ_CHECK(!lzma_lzma_preset(&lzma, 0));
    lzma.dict_size = LZMA_DICT_SIZE_MIN;
    const lzma_filter filters[2] = {{LZMA_FILTER_LZMA2, &lzma}, {LZMA_VLI_UNKNOWN, nullptr}};
    std::string packed(lzma_stream_buffer_bound(text.size()), '\0');
    std::size_t size = 0;
    FUZZ_CHECK(
        lzma_stream_buffer_encode(const_cast<lzma_filter*>(filters), LZMA_CHECK_CRC64, nullptr,
                                  reinterpret_cast<const std::uint8_t*>(text.data()), text.size(),
                                  reinterpret_cast<std::uint8_t*>(packed.data()), &size,
                                  packed.size()) == LZMA_OK);
    packed.resize(size);
    return packed;
}

std::string compressed(unsigned format, const std::string& text) {
    switch (format) {
        case 1:
            return keydist::gzip_compress(text, 1);
        case 2:
            return xz_small_dictionary(text);
        case 3:
            return keydist::bzip2_compress(text, 1);
        case 4:
            return keydist::zstd_compress(text, 1);
        default:
            return text;
    }
}

void check_reader(const std::uint8_t* control, const std::string& text) {
    const unsigned format = control[0] & 7;
    const bool ambiguity_as_n = (control[0] & 8) != 0;
    const bool fastq = (control[0] & 16) != 0;
    const bool refuse = (control[0] & 32) != 0;
    const bool cut_short = (control[0] & 64) != 0 && format >= 1 && format <= 4;
    keydist::genome_reader_options options;
    options.letters = ambiguity_as_n ? keydist::ambiguity_table.data() : keydist::base_table.data();
    options.recognise_fastq = fastq;
    options.refuse_non_nucleotides = refuse;

    std::string file = compressed(format, text);
    FUZZ_CHECK(format < 1 || format > 4 || !file.empty());
    if (cut_short) {
        const std::size_t at = 2 + control[1] * (file.size() - 2) / 256;  // 2 .. size - 1
        file.resize(at);
    }
    const bool through_pipe = control[3] < 16;
    const std::uint32_t seed = static_cast<std::uint32_t>(control[1]) << 8 | control[2];
    const reading got = read_file(file, through_pipe, seed, options);

    if (cut_short) {
        FUZZ_CHECK(got.status < 0);
        return;
    }
    const auto* head = reinterpret_cast<const unsigned char*>(file.data());
    // Uncompressed bytes that begin like compressed data are decompressed, and fail.
    const bool as_they_are = format == 0 || format >= 5;
    if (as_they_are && (keydist::compression_of(head, file.size()) != keydist::compression::none ||
                        (file.size() < keydist::compression_magic_size &&
                         keydist::is_cut_short_magic(head, file.size())))) {
        return;  // surviving damaged compressed data is all that is asked
    }
    const keydist::reference_reading expected =
        keydist::read_by_reference(text, ambiguity_as_n, fastq);
    const bool refused = refuse && expected.refused;
    if (!expected.valid || refused) {
        FUZZ_CHECK(got.status < 0);
        if (expected.valid) FUZZ_CHECK(got.blocks == 0);  // nothing handed out before a refusal
        return;
    }
    FUZZ_CHECK(got.status == 0);
    FUZZ_CHECK(got.started);
    FUZZ_CHECK(got.codes == expected.codes);
    FUZZ_CHECK(got.record_starts == expected.record_starts);
    FUZZ_CHECK(got.stats.bytes == text.size());
    FUZZ_CHECK(got.stats.bases == expected.codes.size());
    FUZZ_CHECK(got.stats.records == expected.records);
    std::uint64_t n_bases = 0;
    for (const base_code code : expected.codes) n_bases += code == keydist::code_n;
    FUZZ_CHECK(got.stats.n_bases == n_bases);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // A reader that refuses data stops reading; the writer must see EPIPE, not die.
    ::signal(SIGPIPE, SIG_IGN);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    const unsigned char* text = data + 4;
    const std::size_t text_size = size - 4;
    const std::uint32_t seed =
        static_cast<std::uint32_t>(data[0]) | static_cast<std::uint32_t>(data[1]) << 8 |
        static_cast<std::uint32_t>(data[2]) << 16 | static_cast<std::uint32_t>(data[3]) << 24;
    check_scan(text, cut(seed, text_size), model_read(text, text_size));
    check_reader(data, std::string(reinterpret_cast<const char*>(text), text_size));
    return 0;
}
