// Fuzz target: the FASTA reading rules. Arbitrary bytes, cut into pieces of arbitrary size, go
// through scan_fasta_text and through a genome_reader fed by a pipe; both must give exactly what
// a plain per-byte model of the rules gives.
//
// Input: 4 bytes that choose the cutting (and whether a reader is tried too), then the text.
#include <signal.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "fuzz_check.h"
#include "sequence/genome_reader.h"

namespace {

using keydist::base_code;

// The rules byte by byte, with no look-ahead: a '>' that begins a line opens a header, which a
// line feed ends; outside headers the ten base letters are kept and everything else is dropped.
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
            result.record_starts.push_back(result.codes.size());
        } else if (!in_header) {
            switch (byte) {
                case 'A':
                case 'a':
                    result.codes.push_back(0);
                    break;
                case 'C':
                case 'c':
                    result.codes.push_back(1);
                    break;
                case 'G':
                case 'g':
                    result.codes.push_back(2);
                    break;
                case 'T':
                case 't':
                    result.codes.push_back(3);
                    break;
                case 'N':
                case 'n':
                    result.codes.push_back(4);
                    break;
                default:
                    break;
            }
        }
        if (byte == '\n') in_header = false;
        at_line_start = byte == '\n';
    }
    return result;
}

// Piece sizes drawn from the seed: all ones, small, medium or whole, with empty pieces mixed in.
std::vector<std::size_t> cut(std::uint32_t seed, std::size_t size) {
    const std::size_t largest[4] = {1, 7, 300, size + 1};
    const std::size_t limit = largest[seed & 3];
    std::uint32_t state = seed | 1;
    std::vector<std::size_t> pieces;
    std::size_t done = 0;
    while (done < size) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        std::size_t piece = state % (limit + 1);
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
    // it is caught.
    keydist::fasta_scan_state raw_state;
    std::vector<base_code> joined;
    std::vector<std::size_t> raw_starts;
    at = 0;
    for (const std::size_t piece : pieces) {
        std::unique_ptr<base_code[]> out(new base_code[piece]);
        const std::size_t written = keydist::scan_fasta_text(raw_state, text + at, piece, out.get(),
                                                             joined.size(), raw_starts);
        FUZZ_CHECK(written <= piece);
        joined.insert(joined.end(), out.get(), out.get() + written);
        at += piece;
    }
    FUZZ_CHECK(joined == expected.codes);
    FUZZ_CHECK(raw_starts == expected.record_starts);
}

void write_pieces(int fd, const unsigned char* text, std::vector<std::size_t> pieces) {
    std::size_t at = 0;
    for (const std::size_t piece : pieces) {
        std::size_t left = piece;
        while (left > 0) {
            const ssize_t written = ::write(fd, text + at, left);
            if (written <= 0) {
                ::close(fd);
                return;  // the reader stopped early (compressed data it refused)
            }
            at += static_cast<std::size_t>(written);
            left -= static_cast<std::size_t>(written);
        }
    }
    ::close(fd);
}

void check_reader(const unsigned char* text, std::size_t size,
                  const std::vector<std::size_t>& pieces, const model_result& expected) {
    int ends[2];
    FUZZ_CHECK(::pipe(ends) == 0);
    std::thread writer(write_pieces, ends[1], text, pieces);

    keydist::genome_reader reader;
    FUZZ_CHECK(keydist::genome_reader_attach(reader, ends[0], "pipe"));
    std::vector<base_code> codes;
    std::vector<std::size_t> starts;
    int status;
    do {
        status = keydist::genome_reader_next(reader);
        FUZZ_CHECK(reader.codes.empty() == (status <= 0));
        FUZZ_CHECK(reader.codes.size() <= keydist::genome_block_capacity);
        // Headers after the last base arrive with the empty final block.
        for (const std::size_t start : reader.record_starts) {
            FUZZ_CHECK(start <= reader.codes.size());
            starts.push_back(codes.size() + start);
        }
        codes.insert(codes.end(), reader.codes.begin(), reader.codes.end());
    } while (status > 0);
    ::close(ends[0]);
    writer.join();

    // Text that begins with the gzip magic is decompressed: only its survival is checked.
    const bool compressed = size >= 2 && text[0] == 0x1f && text[1] == 0x8b;
    if (compressed) return;
    FUZZ_CHECK(status == 0);
    FUZZ_CHECK(codes == expected.codes);
    FUZZ_CHECK(starts == expected.record_starts);
    FUZZ_CHECK(reader.stats.bytes == size);
    FUZZ_CHECK(reader.stats.bases == expected.codes.size());
    FUZZ_CHECK(reader.stats.records == expected.record_starts.size());
    std::uint64_t n_bases = 0;
    for (const base_code code : expected.codes) n_bases += code == keydist::code_n;
    FUZZ_CHECK(reader.stats.n_bases == n_bases);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // A reader that refuses compressed data stops reading; the writer must see EPIPE, not die.
    ::signal(SIGPIPE, SIG_IGN);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    const std::uint32_t seed =
        static_cast<std::uint32_t>(data[0]) | static_cast<std::uint32_t>(data[1]) << 8 |
        static_cast<std::uint32_t>(data[2]) << 16 | static_cast<std::uint32_t>(data[3]) << 24;
    const unsigned char* text = data + 4;
    const std::size_t text_size = size - 4;
    const model_result expected = model_read(text, text_size);
    const std::vector<std::size_t> pieces = cut(seed, text_size);
    check_scan(text, pieces, expected);
    // A reader allocates and clears megabyte buffers, which under the sanitizers costs far more
    // than the scan: only inputs whose fourth byte is below 16 take that path.
    if (data[3] < 16) check_reader(text, text_size, pieces, expected);
    return 0;
}
