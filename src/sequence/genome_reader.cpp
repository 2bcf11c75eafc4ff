#include "sequence/genome_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "sequence/base_decoding.h"
#include "sequence/file_input.h"
#include "sequence/record_naming.h"

namespace keydist {

genome_reader::genome_reader() = default;
genome_reader::~genome_reader() { (void)genome_reader_close(*this); }

namespace {

std::string describe(const std::string& name, const char* what, int error_number) {
    return what + std::string(" '") + name + "': " + std::strerror(error_number);
}

void note_record(std::vector<std::size_t>& record_starts, std::size_t offset) {
    if (record_starts.empty() || record_starts.back() != offset) record_starts.push_back(offset);
}

// Reads the first piece of text into reader.text: recognises the compression from the first
// bytes and skips a byte-order mark (`begin` is set past it). Returns the size of the piece, 0
// for an empty text, -1 on error.
long first_text(genome_reader& reader, std::size_t& begin) {
    std::size_t have = 0;
    while (have < compression_magic_size) {
        const long got = read_some(reader.fd, reader.text.data() + have, reader.text.size() - have);
        if (got < 0) {
            reader.error = read_failure(reader.name, errno);
            return -1;
        }
        if (got == 0) break;
        have += static_cast<std::size_t>(got);
    }
    reader.format = compression_of(reader.text.data(), have);
    if (have < compression_magic_size && is_cut_short_magic(reader.text.data(), have)) {
        reader.error = truncated_data_message(reader.name);
        return -1;
    }
    if (reader.format != compression::none) {
        reader.compressed = true;
        reader.decoder = decompressor_start(reader.format, reader.fd, reader.text.data(), have,
                                            reader.name, reader.text.size(), reader.error);
        if (!reader.decoder) return -1;
        // Decoders fill what they are asked for unless the text ends first, so the piece is
        // long enough to hold a byte-order mark.
        const long size = decompressor_read(*reader.decoder, reader.text.data(), reader.text.size(),
                                            reader.error);
        if (size < 0) return -1;
        have = static_cast<std::size_t>(size);
        reader.text_was_full = have == reader.text.size();
    }
    begin = 0;
    if (have >= sizeof utf8_byte_order_mark &&
        std::memcmp(reader.text.data(), utf8_byte_order_mark, sizeof utf8_byte_order_mark) == 0) {
        begin = sizeof utf8_byte_order_mark;
    }
    return static_cast<long>(have);
}

// Reads the next piece of text, at most `room` bytes, into reader.text.
long next_text(genome_reader& reader, std::size_t room) {
    if (reader.decoder) {
        // The text of a compressed file is longer than the file: the buffer grows while the
        // decoder fills it (the text read before has been scanned).
        if (reader.text_was_full && reader.text.size() < genome_block_capacity) {
            reader.text.resize(std::min(genome_block_capacity, reader.text.size() * 8));
        }
        if (room > reader.text.size()) room = reader.text.size();
        const long size =
            decompressor_read(*reader.decoder, reader.text.data(), room, reader.error);
        reader.text_was_full = size == static_cast<long>(reader.text.size());
        return size;
    }
    if (room > reader.text.size()) room = reader.text.size();
    const long got = read_some(reader.fd, reader.text.data(), room);
    if (got < 0) reader.error = read_failure(reader.name, errno);
    return got;
}

// FASTQ or FASTA: told by the first byte of the text that is not a line end ('@' begins a FASTQ
// record). Line ends before it read alike either way (no bases, no records); a FASTQ reading
// counts them for its line numbers.
void decide_format(genome_reader& reader, const unsigned char* text, std::size_t size) {
    if (reader.format_decided) return;
    std::size_t first = 0;
    std::uint64_t line_feeds = 0;
    while (first < size && (text[first] == '\n' || text[first] == '\r')) {
        line_feeds += text[first] == '\n';
        ++first;
    }
    if (first == size) {
        reader.line_feeds_before_text += line_feeds;
        return;
    }
    reader.format_decided = true;
    reader.fastq = reader.options.recognise_fastq && text[first] == '@';
    reader.fastq_scan.line_number += reader.line_feeds_before_text;
}

// Follows the text's first line until its line feed.
void note_first_line(first_line_facts& line, const unsigned char* text, std::size_t size,
                     bool is_header) {
    if (line.ended || size == 0) return;
    if (line.length == 0 && !line.last_was_cr) line.is_header = is_header;
    const void* line_feed = std::memchr(text, '\n', size);
    const std::size_t end =
        line_feed == nullptr
            ? size
            : static_cast<std::size_t>(static_cast<const unsigned char*>(line_feed) - text);
    for (std::size_t i = 0; i < end; ++i) {
        if (line.last_was_cr) ++line.lone_carriage_returns;  // a CR followed by another byte
        line.last_was_cr = text[i] == '\r';
    }
    line.length += end;
    if (line_feed != nullptr) {
        line.ended = true;
        if (line.last_was_cr) --line.length;  // a CR right before the line feed is a CR LF
        line.last_was_cr = false;
    }
}

// The CRs still open at the end of the text are lone.
void finish_first_line(first_line_facts& line) {
    if (line.last_was_cr) ++line.lone_carriage_returns;
    line.last_was_cr = false;
}

// Whether the sample has been judged; judges it when it is full or the text has ended.
// Returns false with reader.error set when the text is refused.
bool judge_sample(genome_reader& reader, bool& judged) {
    judged = true;
    if (!reader.options.refuse_non_nucleotides || reader.sample_judged) return true;
    if (!nucleotide_sample_full(reader.sample) && !reader.at_end) {
        judged = false;
        return true;
    }
    reader.sample_judged = true;
    const std::string refusal = nucleotide_sample_refusal(reader.sample);
    if (refusal.empty()) return true;
    reader.error = "genome file '" + reader.name + "' " + refusal;
    return false;
}

int fill_block(genome_reader& reader) {
    const bool noted_at_end = reader.record_noted_at_end;
    reader.codes.clear();
    reader.record_starts.clear();
    reader.record_names.clear();
    naming_new_block(reader.fasta.naming);
    naming_new_block(reader.fastq_scan.naming);
    bool judged = false;
    while (!reader.at_end) {
        const std::size_t room = genome_block_capacity - reader.codes.size();
        if (room == 0) break;
        std::size_t begin = 0;
        const long size = reader.started ? next_text(reader, room) : first_text(reader, begin);
        reader.started = true;
        if (size < 0) return -1;
        if (size == 0) {
            if (!genome_reader_unchanged(reader)) return -1;
            reader.at_end = true;
            naming_finish(reader.fasta.naming);
            naming_finish(reader.fastq_scan.naming);
            break;
        }
        reader.stats.bytes += static_cast<std::uint64_t>(size);
        const unsigned char* const text = reader.text.data() + begin;
        const std::size_t length = static_cast<std::size_t>(size) - begin;
        decide_format(reader, text, length);
        note_first_line(reader.first_line, text, length,
                        length > 0 && *text == (reader.fastq ? '@' : '>'));
        nucleotide_sample* const sample =
            reader.options.refuse_non_nucleotides ? &reader.sample : nullptr;
        const std::size_t before = reader.codes.size();
        reader.codes.resize(before + length);
        std::size_t written;
        if (reader.fastq) {
            reader.fastq_scan.sample = sample;
            written = scan_fastq_text(reader.fastq_scan, text, length, reader.codes.data() + before,
                                      before, reader.record_starts);
        } else {
            reader.fasta.sample = sample;
            written = scan_fasta_text(reader.fasta, text, length, reader.codes.data() + before,
                                      before, reader.record_starts);
            if (reader.catalog != nullptr) {
                record_catalog_scan(*reader.catalog, text, length, reader.fasta.table);
            }
        }
        reader.codes.resize(before + written);
        if (reader.fastq && !reader.fastq_scan.error.empty()) break;
        if (!judge_sample(reader, judged)) return -1;
        if (!reader.codes.empty() && judged) break;
    }
    if (reader.at_end) finish_first_line(reader.first_line);
    if (reader.fastq) {
        reader.stats.records = reader.fastq_scan.records;
        if (reader.at_end) (void)fastq_scan_finish(reader.fastq_scan);
        if (!reader.fastq_scan.error.empty()) {
            reader.error =
                "genome file '" + reader.name + "' is not valid FASTQ: " + reader.fastq_scan.error;
            return -1;
        }
    } else {
        reader.stats.records = reader.fasta.records;
    }
    if (!judge_sample(reader, judged)) return -1;
    if (reader.at_end && reader.options.refuse_non_nucleotides) {
        const std::string later = nucleotide_sample_finish(reader.sample);
        if (!later.empty()) {
            reader.error = "genome file '" + reader.name + "' " + later;
            return -1;
        }
    }
    // A record that begins where the previous block ended has been noted there already.
    if (noted_at_end && !reader.record_starts.empty() && reader.record_starts.front() == 0) {
        reader.record_starts.erase(reader.record_starts.begin());
    }
    reader.record_noted_at_end =
        !reader.record_starts.empty() && reader.record_starts.back() == reader.codes.size();
    reader.stats.n_bases += count_n_codes(reader.codes.data(), reader.codes.size());
    reader.stats.bases += reader.codes.size();
    return reader.codes.empty() ? 0 : 1;
}

// A block, or none at all after an error.
int read_block(genome_reader& reader) {
    const int status = fill_block(reader);
    if (status < 0) {
        reader.codes.clear();
        reader.record_starts.clear();
    }
    return status;
}

}  // namespace

std::size_t scan_fasta_text(fasta_scan_state& state, const unsigned char* text, std::size_t size,
                            base_code* out, std::size_t out_offset,
                            std::vector<std::size_t>& record_starts) {
    const base_code* const table = state.table;
    std::size_t written = 0;
    std::size_t i = 0;
    while (i < size) {
        if (state.in_header) {
            const void* line_feed = std::memchr(text + i, '\n', size - i);
            if (state.naming.in_word) {
                const std::size_t line_end =
                    line_feed == nullptr ? size
                                         : static_cast<std::size_t>(
                                               static_cast<const unsigned char*>(line_feed) - text);
                (void)naming_read(state.naming, text, i, line_end, line_feed != nullptr);
            }
            if (line_feed == nullptr) return written;
            i = static_cast<std::size_t>(static_cast<const unsigned char*>(line_feed) - text) + 1;
            state.in_header = false;
            state.at_line_start = true;
            continue;
        }
        if (state.at_line_start && text[i] == '>') {
            state.in_header = true;
            state.at_line_start = false;
            ++state.records;
            note_record(record_starts, out_offset + written);
            naming_header(state.naming);
            ++i;
            continue;
        }
        {
            // Lines of plain bases, many at a time; the first other byte (N, a carriage
            // return, any letter the table reads otherwise) is left to the line-by-line path.
            std::size_t coded = 0;
            const std::size_t consumed =
                decode_plain_lines(text + i, size - i, out + written, coded);
            if (consumed > 0) {
                if (state.sample != nullptr) sample_plain_bases(*state.sample, coded);
                written += coded;
                if (coded > 0) naming_bases(state.naming);
                i += consumed;
                state.at_line_start = text[i - 1] == '\n';
                continue;
            }
        }
        const void* line_feed = std::memchr(text + i, '\n', size - i);
        const std::size_t end =
            line_feed == nullptr
                ? size
                : static_cast<std::size_t>(static_cast<const unsigned char*>(line_feed) - text) + 1;
        if (state.sample != nullptr) {
            sample_sequence_bytes(*state.sample, text + i, end - i - (line_feed != nullptr));
        }
        base_code* const dest = out + written;
        std::size_t n = 0;
        for (std::size_t j = i; j < end;) {
            const base_code code = table[text[j]];
            if (code <= code_t) {
                // A run of plain bases: the fast path codes it whole (see base_decoding.h). A
                // letter only this reading takes for a base (U as T) is coded below instead.
                const std::size_t run = decode_plain_bases(text + j, end - j, dest + n);
                if (run > 0) {
                    n += run;
                    j += run;
                    continue;
                }
            }
            dest[n] = code;
            n += code != not_a_base;
            ++j;
        }
        written += n;
        if (n > 0) naming_bases(state.naming);
        state.at_line_start = line_feed != nullptr;
        i = end;
    }
    return written;
}

void scan_fasta_text(fasta_scan_state& state, const unsigned char* text, std::size_t size,
                     std::vector<base_code>& codes, std::vector<std::size_t>& record_starts) {
    const std::size_t before = codes.size();
    codes.resize(before + size);
    const std::size_t written =
        scan_fasta_text(state, text, size, codes.data() + before, before, record_starts);
    codes.resize(before + written);
}

bool genome_reader_attach(genome_reader& reader, int fd, const std::string& name) {
    reader.name = name;
    reader.fd = fd;
    reader.owns_fd = false;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        reader.error = read_failure(name, EISDIR);
        return false;
    }
    // A small regular file needs no more than its size (and one read that finds its end).
    const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    reader.file_size = regular ? static_cast<std::size_t>(info.st_size) : 0;
    const off_t origin = regular ? ::lseek(fd, 0, SEEK_CUR) : -1;
    reader.origin = origin < 0 ? -1 : static_cast<std::int64_t>(origin);
    const std::size_t smallest = 4096;
    std::size_t size = genome_block_capacity;
    if (regular && reader.file_size < size) {
        size = reader.file_size < smallest ? smallest : reader.file_size;
    }
    reader.text.resize(size);
    reader.version = version_of_descriptor(fd);
    return true;
}

bool genome_reader_open(genome_reader& reader, const std::string& path) {
    if (path == "-") return genome_reader_attach(reader, STDIN_FILENO, "standard input");
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        reader.name = path;
        reader.error = describe(path, "cannot open genome file", errno);
        return false;
    }
    if (!genome_reader_attach(reader, fd, path)) {
        ::close(fd);
        return false;
    }
    reader.owns_fd = true;
    return true;
}

bool genome_reader_unchanged(genome_reader& reader) {
    const std::string change = version_change(reader.version, version_of_descriptor(reader.fd));
    if (change.empty()) return true;
    reader.error = changed_while_read_message(reader.name, change);
    return false;
}

bool genome_reader_start(genome_reader& reader) {
    if (reader.started || reader.block_waiting) return true;
    // A later pass reads the file the first one read, or nothing.
    const std::string change = version_change(reader.options.earlier, reader.version);
    if (!change.empty()) {
        reader.error = changed_while_read_message(reader.name, change);
        reader.waiting_status = -1;
        reader.block_waiting = true;
        return false;
    }
    reader.fasta.table = reader.options.letters;
    reader.sample.whole_text = true;
    reader.fastq_scan.table = reader.options.letters;
    if (reader.options.record_names) {
        reader.fasta.naming.names = &reader.record_names;
        reader.fastq_scan.naming.names = &reader.record_names;
    }
    reader.waiting_status = read_block(reader);
    reader.block_waiting = true;
    return reader.waiting_status >= 0;
}

int genome_reader_next(genome_reader& reader) {
    if (!reader.started && !reader.block_waiting) (void)genome_reader_start(reader);
    if (reader.block_waiting) {
        reader.block_waiting = false;
        return reader.waiting_status;
    }
    return read_block(reader);
}

bool genome_reader_close(genome_reader& reader) {
    reader.decoder.reset();
    if (reader.fd < 0 || !reader.owns_fd) {
        reader.fd = -1;
        return true;
    }
    const int status = ::close(reader.fd);
    reader.fd = -1;
    if (status != 0 && errno != EINTR) {
        reader.error = describe(reader.name, "cannot close genome file", errno);
        return false;
    }
    return true;
}

}  // namespace keydist
