#include "sequence/genome_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "sequence/file_input.h"
#include "sequence/gzip_input.h"

namespace keydist {

genome_reader::genome_reader() = default;
genome_reader::~genome_reader() { (void)genome_reader_close(*this); }

namespace {

std::string describe(const std::string& name, const char* what, int error_number) {
    return what + std::string(" '") + name + "': " + std::strerror(error_number);
}

// Fills reader.text with the next piece of FASTA text. Returns its size, 0 at the end, -1 on
// error. The first call decides whether the file is gzip-compressed.
long fill_text(genome_reader& reader) {
    if (reader.compressed) {
        return gzip_input_read(*reader.gzip, reader.text.data(), genome_block_capacity,
                               reader.error);
    }
    const bool first = reader.stats.bytes == 0 && !reader.at_end;
    std::size_t have = 0;
    do {
        const long got =
            read_some(reader.fd, reader.text.data() + have, genome_block_capacity - have);
        if (got < 0) {
            reader.error = read_failure(reader.name, errno);
            return -1;
        }
        if (got == 0) break;
        have += static_cast<std::size_t>(got);
    } while (first && have < 2);  // the gzip magic needs two bytes
    if (first && starts_like_gzip(reader.text.data(), have)) {
        reader.compressed = true;
        reader.gzip = gzip_input_start(reader.fd, reader.text.data(), have, reader.name);
        return gzip_input_read(*reader.gzip, reader.text.data(), genome_block_capacity,
                               reader.error);
    }
    return static_cast<long>(have);
}

}  // namespace

std::size_t scan_fasta_text(fasta_scan_state& state, const unsigned char* text, std::size_t size,
                            base_code* out, std::size_t out_offset,
                            std::vector<std::size_t>& record_starts) {
    std::size_t written = 0;
    std::size_t i = 0;
    while (i < size) {
        if (state.in_word) {
            std::size_t end = i;
            while (end < size && text[end] != ' ' && text[end] != '\t' && text[end] != '\r' &&
                   text[end] != '\n')
                ++end;
            const std::size_t room = record_name_limit - state.word.size();
            state.word.append(reinterpret_cast<const char*>(text + i), std::min(end - i, room));
            if (end == size) return written;
            state.names->push_back(std::move(state.word));
            state.word.clear();
            state.in_word = false;
            i = end;
        }
        if (state.in_header) {
            const void* line_feed = std::memchr(text + i, '\n', size - i);
            if (line_feed == nullptr) return written;
            i = static_cast<std::size_t>(static_cast<const unsigned char*>(line_feed) - text) + 1;
            state.in_header = false;
            state.at_line_start = true;
            continue;
        }
        if (state.at_line_start && text[i] == '>') {
            state.in_header = true;
            state.at_line_start = false;
            record_starts.push_back(out_offset + written);
            state.in_word = state.names != nullptr;
            ++i;
            continue;
        }
        const void* line_feed = std::memchr(text + i, '\n', size - i);
        const std::size_t end =
            line_feed == nullptr
                ? size
                : static_cast<std::size_t>(static_cast<const unsigned char*>(line_feed) - text) + 1;
        base_code* const dest = out + written;
        std::size_t n = 0;
        for (std::size_t j = i; j < end; ++j) {
            const base_code code = base_table[text[j]];
            dest[n] = code;
            n += code != not_a_base;
        }
        written += n;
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
    reader.text.resize(genome_block_capacity);
    reader.codes.reserve(genome_block_capacity);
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

int genome_reader_next(genome_reader& reader) {
    reader.codes.clear();
    reader.record_starts.clear();
    reader.record_names.clear();
    fasta_scan_state state;
    state.at_line_start = reader.at_line_start;
    state.in_header = reader.in_header;
    state.in_word = reader.in_header_word;
    state.word = std::move(reader.header_word);
    state.names = &reader.record_names;
    while (!reader.at_end) {
        const long size = fill_text(reader);
        if (size < 0) return -1;
        if (size == 0) {
            reader.at_end = true;
            if (state.in_word) reader.record_names.push_back(std::move(state.word));
            state.in_word = false;
            state.word.clear();
            break;
        }
        reader.stats.bytes += static_cast<std::uint64_t>(size);
        const std::size_t records_before = reader.record_starts.size();
        scan_fasta_text(state, reader.text.data(), static_cast<std::size_t>(size), reader.codes,
                        reader.record_starts);
        reader.stats.records += reader.record_starts.size() - records_before;
        if (!reader.codes.empty()) break;
    }
    reader.at_line_start = state.at_line_start;
    reader.in_header = state.in_header;
    reader.in_header_word = state.in_word;
    reader.header_word = std::move(state.word);
    std::uint64_t n_bases = 0;
    for (const base_code code : reader.codes) n_bases += code == code_n;
    reader.stats.n_bases += n_bases;
    reader.stats.bases += reader.codes.size();
    return reader.codes.empty() ? 0 : 1;
}

bool genome_reader_close(genome_reader& reader) {
    reader.gzip.reset();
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
