// Reading FASTA genomes, plain and gzip-compressed, into base codes.
#include "sequence/genome_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "counting/chunked_counting.h"
#include "support/gzip_bytes.h"
#include "support/sequence_store.h"
#include "support/temp_folder.h"

namespace keydist {
namespace {

using namespace std::string_literals;  // "...\0..."s keeps NUL bytes

// Codes as a string of digits ("0123"), so that mismatches read well.
std::string digits(const std::vector<base_code>& codes) {
    std::string text;
    for (const base_code code : codes) text.push_back(static_cast<char>('0' + code));
    return text;
}

// Deliberately literal reading of FASTA text: split at line feeds, drop lines whose first byte
// is '>', keep the ten base letters of the other lines.
struct literal_reading {
    std::vector<base_code> codes;
    std::vector<std::size_t> record_starts;
    std::uint64_t headers = 0;
};

literal_reading read_literally(const std::string& text) {
    literal_reading result;
    const std::string letters = "ACGTNacgtn";
    std::size_t line_begin = 0;
    while (line_begin < text.size()) {
        std::size_t line_end = text.find('\n', line_begin);
        if (line_end == std::string::npos) line_end = text.size();
        if (text[line_begin] == '>') {
            ++result.headers;
            // Headers with no base between them begin one record position.
            if (result.record_starts.empty() ||
                result.record_starts.back() != result.codes.size()) {
                result.record_starts.push_back(result.codes.size());
            }
        } else {
            for (std::size_t i = line_begin; i < line_end; ++i) {
                const std::size_t where = letters.find(text[i]);
                if (text[i] != '\0' && where != std::string::npos) {
                    result.codes.push_back(static_cast<base_code>(where % 5));
                }
            }
        }
        line_begin = line_end + 1;
    }
    return result;
}

// Everything a reader yields for one file, blocks joined.
struct file_reading {
    bool opened = false;
    int last_status = 0;  // 0 at a clean end, -1 after an error
    std::string error;
    std::vector<base_code> codes;
    std::vector<std::size_t> record_starts;  // offsets into `codes`
    std::vector<std::size_t> block_sizes;
    genome_stats stats;
};

file_reading read_file_in_blocks(const std::string& path) {
    file_reading result;
    genome_reader reader;
    result.opened = genome_reader_open(reader, path);
    if (!result.opened) {
        result.error = reader.error;
        return result;
    }
    // A reader that never ends would hang the test; no input here needs this many blocks.
    for (int calls = 0; calls < 10000; ++calls) {
        result.last_status = genome_reader_next(reader);
        if (result.last_status != 1) break;
        for (const std::size_t start : reader.record_starts) {
            result.record_starts.push_back(result.codes.size() + start);
        }
        result.block_sizes.push_back(reader.codes.size());
        result.codes.insert(result.codes.end(), reader.codes.begin(), reader.codes.end());
    }
    // Headers after the last base are noted with the empty final call.
    for (const std::size_t start : reader.record_starts) {
        result.record_starts.push_back(result.codes.size() + start);
    }
    result.error = reader.error;
    result.stats = reader.stats;
    return result;
}

file_reading read_text_as_file(const std::string& text, bool compressed = false) {
    temp_folder folder;
    const std::string path = folder.file(compressed ? "genome.fa.gz" : "genome.fa");
    EXPECT_TRUE(write_file_bytes(path, compressed ? gzip_compress(text) : text));
    return read_file_in_blocks(path);
}

// FASTA-like text rich in the bytes that matter to the reader: line feeds, carriage returns,
// '>' at and away from line starts, NUL, non-base letters, both cases.
std::string random_fasta(std::mt19937& random, std::size_t size) {
    static const std::string pieces[] = {"A",    "C",   "G",          "T",    "N",     "a",   "c",
                                         "g",    "t",   "n",          "ACGT", "acgtn", "\n",  "\n",
                                         "\r\n", "\n>", "\n>hd AC\n", ">",    " ",     "\t",  "\0"s,
                                         "U",    "R",   "y",          "7",    ";",     "\n\n"};
    std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
    std::string text;
    if (random() % 4 == 0) text = ">first record GATTACA\n";
    while (text.size() < size) text += pieces[pick(random)];
    return text;
}

// FASTA text as genome files are: long lines of plain bases (the reader's fast path codes them
// many lines at a time), now and then broken by what it must leave to the line-by-line rules:
// N runs, carriage returns, other letters, '>' inside and at the start of lines, empty lines.
std::string sequence_rich_fasta(std::mt19937& random, std::size_t size) {
    static const std::string breaks[] = {"N", "NNNNNNNNNNNN", "\r",       "U", "r",
                                         ">", "\n",           "\n>h x\n", " ", "n"};
    const std::string plain = "ACGTacgt";
    std::string text = ">first\n";
    while (text.size() < size) {
        const std::size_t line = 1 + random() % 150;
        for (std::size_t i = 0; i < line; ++i) {
            text.push_back(random() % 97 == 0 ? breaks[random() % std::size(breaks)][0]
                                              : plain[random() % (random() % 5 == 0 ? 8 : 4)]);
        }
        if (random() % 23 == 0) text += breaks[random() % std::size(breaks)];
        text.push_back('\n');
    }
    return text;
}

// `size` bytes of sequence lines, the last ending with a line feed (size >= 1).
std::string filler_lines(std::size_t size) {
    std::string text;
    while (text.size() + 1 < size) {
        text.push_back("ACGTTGCA"[text.size() % 8]);
        if (text.size() % 61 == 60) text.push_back('\n');
    }
    text.push_back('\n');
    return text;
}

struct reading_case {
    const char* name;
    std::string text;
    std::string codes;
    std::size_t records;
};

const std::string long_header =
    ">" + std::string(299, 'A').replace(10, 5, "CGTNa") + "\nGT\n";  // 300 characters, then GT
std::string long_line_with_marker(std::size_t marker_at) {
    std::string line(300, 'C');
    line[marker_at] = '>';
    return line + "\n";
}

TEST(GenomeReader, ReadsLinesByTheRules) {
    const std::string c299(299, '1');
    const reading_case cases[] = {
        {"header then two lines", ">gi|1 test\nACGTN\nacgtn\n", "0123401234", 1},
        {"CR LF line ends", ">gi|1 test\r\nACGTN\r\nacgtn\r\n", "0123401234", 1},
        {"blanks tabs digits", " \t12AC 3\tGT 45\t \n", "0123", 0},
        {"ambiguity letters", "ACRYGT\n", "0123", 0},
        {"U is no base", "ACGU\n", "012", 0},
        {"two records join", ">one\nAAA\n>two\nCCC\n", "000111", 2},
        {"marker after a blank", " >ACG\n", "012", 0},
        {"only headers", ">one\n>two AC\n>three GT\n", "", 3},
        {"no bytes at all", "", "", 0},
        {"empty and blank lines", "\n\n  \nAC\n\t \r\n\nGT\n", "0123", 0},
        {"semicolon line is sequence", ";AC\nGT\n", "0123", 0},
        {"long header holds letters", long_header, "23", 1},
        {"header at end without LF", "AC\n>GT", "01", 1},
        {"last line without LF", ">h\nAC\nGT", "0123", 1},
        {"single base without LF", "g", "2", 0},
        {"NUL bytes passed over", "A\0C\0\0G\n\0T\0\0\0acgt\0"s, "01230123", 0},
        {"NUL before a header marker", "\0>AC\n"s, "01", 0},
        {"marker at byte 255 of a line", long_line_with_marker(255), c299, 0},
        {"marker at byte 150 of a line", long_line_with_marker(150), c299, 0},
        {"CR before LF does not start a line", "AC\r>GT\n", "0123", 0},
    };
    for (const reading_case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(digits(sequence_from_text(c.text).codes), c.codes);
        const file_reading file = read_text_as_file(c.text);
        ASSERT_TRUE(file.opened) << file.error;
        EXPECT_EQ(file.last_status, 0) << file.error;
        EXPECT_EQ(digits(file.codes), c.codes);
        EXPECT_EQ(file.stats.records, c.records);
        EXPECT_EQ(file.record_starts, read_literally(c.text).record_starts);
        EXPECT_EQ(file.stats.bytes, c.text.size());
        EXPECT_EQ(file.stats.bases, c.codes.size());
    }
}

TEST(GenomeReader, ScanningGivesTheSameCodesWhateverThePieces) {
    std::mt19937 random(20240611);
    std::vector<std::string> texts = {
        ">h1 ACGT\r\nAC gt\r\n\r\n>h2\n>h3 N\nNNa>c\n;>T\n>",
        " >ACG\n>x\nAC\0GT\n>\n\n>y\rAC\nTT"s,
    };
    for (int i = 0; i < 6; ++i) texts.push_back(random_fasta(random, 50));
    for (const std::string& text : texts) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
        const literal_reading expected = read_literally(text);
        // Every way of cutting the text into three pieces (the first two may be empty).
        for (std::size_t i = 0; i <= text.size(); ++i) {
            for (std::size_t j = i; j <= text.size(); ++j) {
                fasta_scan_state state;
                std::vector<base_code> codes;
                std::vector<std::size_t> starts;
                scan_fasta_text(state, bytes, i, codes, starts);
                scan_fasta_text(state, bytes + i, j - i, codes, starts);
                scan_fasta_text(state, bytes + j, text.size() - j, codes, starts);
                ASSERT_EQ(digits(codes), digits(expected.codes)) << "cut at " << i << ", " << j;
                ASSERT_EQ(starts, expected.record_starts) << "cut at " << i << ", " << j;
            }
        }
    }
    // Longer texts in many random pieces, through the raw-buffer form with an output offset.
    for (int round = 0; round < 400; ++round) {
        const std::size_t size = 1 + random() % 3000;
        const std::string text =
            round % 2 == 0 ? random_fasta(random, size) : sequence_rich_fasta(random, size);
        const literal_reading expected = read_literally(text);
        fasta_scan_state state;
        std::vector<base_code> codes(text.size() + 1, 9);
        std::vector<std::size_t> starts;
        std::size_t at = 0, written = 0;
        while (at < text.size()) {
            const std::size_t piece = std::min<std::size_t>(random() % 80, text.size() - at);
            written +=
                scan_fasta_text(state, reinterpret_cast<const unsigned char*>(text.data()) + at,
                                piece, codes.data() + written, written, starts);
            at += piece;
        }
        codes.resize(written);
        ASSERT_EQ(digits(codes), digits(expected.codes)) << "round " << round;
        ASSERT_EQ(starts, expected.record_starts) << "round " << round;
    }
}

TEST(GenomeReader, AgreesWithALiteralReadingOfGeneratedFiles) {
    std::mt19937 random(7);
    std::vector<std::string> texts;
    for (int i = 0; i < 150; ++i) texts.push_back(random_fasta(random, random() % 2000));
    for (int i = 0; i < 50; ++i) texts.push_back(sequence_rich_fasta(random, random() % 20000));
    // Files spanning several blocks.
    texts.push_back(random_fasta(random, 2 * genome_block_capacity + 12345));
    texts.push_back(random_fasta(random, 3 * genome_block_capacity));
    for (std::size_t t = 0; t < texts.size(); ++t) {
        const std::string& text = texts[t];
        const literal_reading expected = read_literally(text);
        const file_reading file = read_text_as_file(text);
        ASSERT_EQ(file.last_status, 0) << file.error;
        ASSERT_EQ(digits(file.codes), digits(expected.codes)) << "text " << t;
        EXPECT_EQ(file.record_starts, expected.record_starts) << "text " << t;
        EXPECT_EQ(file.stats.records, expected.headers);
        EXPECT_EQ(file.stats.bytes, text.size());
        EXPECT_EQ(file.stats.bases, expected.codes.size());
        std::uint64_t n_count = 0;
        for (const base_code code : expected.codes) n_count += code == code_n;
        EXPECT_EQ(file.stats.n_bases, n_count);
        for (const std::size_t size : file.block_sizes) {
            EXPECT_GT(size, 0u);
            EXPECT_LE(size, genome_block_capacity);
        }
    }
    // read_genome builds the whole store from the blocks.
    temp_folder folder;
    ASSERT_TRUE(write_file_bytes(folder.file("g.fa"), texts.back()));
    genome_reader reader;
    ASSERT_TRUE(genome_reader_open(reader, folder.file("g.fa")));
    sequence_store store;
    ASSERT_TRUE(read_genome(reader, store));
    const literal_reading expected = read_literally(texts.back());
    EXPECT_EQ(store.base_count, static_cast<std::int64_t>(expected.codes.size()));
    EXPECT_TRUE(store.codes == expected.codes);
}

TEST(GenomeReader, ReadsLinesAndHeadersLongerThanABlockWhole) {
    const std::size_t three_mb = 3 * 1024 * 1024;
    std::string long_line;
    for (std::size_t i = 0; i < three_mb; ++i) long_line.push_back("acgt"[i % 4]);
    long_line[genome_block_capacity] = '>';  // where a new block begins: still mid-line
    const std::string texts[] = {
        ">r\n" + long_line + "\nNN\n",
        ">" + long_line + "\nGA\n",  // a 3 MB header that holds base letters
    };
    const file_reading line = read_text_as_file(texts[0]);
    ASSERT_EQ(line.last_status, 0) << line.error;
    ASSERT_EQ(line.codes.size(), three_mb - 1 + 2);
    for (std::size_t i = 0, j = 0; i < three_mb; ++i) {
        if (i == genome_block_capacity) continue;
        ASSERT_EQ(line.codes[j++], i % 4) << i;
    }
    EXPECT_EQ(digits({line.codes.end() - 2, line.codes.end()}), "44");

    const file_reading header = read_text_as_file(texts[1]);
    ASSERT_EQ(header.last_status, 0) << header.error;
    EXPECT_EQ(digits(header.codes), "20");
    EXPECT_EQ(header.stats.records, 1u);
}

TEST(GenomeReader, BlockBoundariesDoNotChangeTheLineRules) {
    // Texts in which a line feed, a header or a '>' stands right at the first block boundary.
    const std::size_t cap = genome_block_capacity;
    const struct {
        std::size_t filler;
        std::string tail;
    } cases[] = {
        {cap, ">header ACGT\nGG\n"},      // header begins a block
        {cap - 1, ">header ACGT\nGG\n"},  // header's marker ends a block
        {cap - 3, ">h\nGGA\n"},           // header's line feed ends a block
        {cap - 2, "AC>GT\n"},             // '>' begins a block in mid-line
        {cap - 1, "\r\n>h TT\r\nCC"},     // CR ends a block, LF begins the next
        {cap - 1, "\n>h TT\nCC"},         // an empty line ends exactly at the boundary
    };
    for (const auto& c : cases) {
        const std::string text = filler_lines(c.filler) + c.tail;
        const std::string expected = digits(read_literally(text).codes);
        for (const bool compressed : {false, true}) {
            SCOPED_TRACE(c.tail + (compressed ? " (gzip)" : ""));
            const file_reading file = read_text_as_file(text, compressed);
            ASSERT_EQ(file.last_status, 0) << file.error;
            EXPECT_EQ(digits(file.codes), expected);
            EXPECT_EQ(file.record_starts, read_literally(text).record_starts);
        }
    }
}

TEST(GenomeReader, NotesWhereRecordsBegin) {
    // Blocks are large, so this text is one block: offsets are positions in the genome.
    const file_reading file = read_text_as_file(">a\nAC\n>b\n>c\nGT\r\n>d\nN\n>e\n");
    ASSERT_EQ(file.last_status, 0) << file.error;
    EXPECT_EQ(digits(file.codes), "01234");
    // The headers b and c begin one position: it is noted once.
    EXPECT_EQ(file.record_starts, (std::vector<std::size_t>{0, 2, 4, 5}));
    EXPECT_EQ(file.stats.records, 5u);
    EXPECT_EQ(file.stats.n_bases, 1u);
}

TEST(GenomeReader, ReadsGzipFilesLikeThePlainText) {
    std::mt19937 random(99);
    const std::string texts[] = {
        ">h1 ACGT\r\nACGTN\r\nacgtn\r\n>h2\nAC\0GT\nT"s,
        "",
        random_fasta(random, 5000),
        random_fasta(random, 2 * genome_block_capacity + 777),
    };
    for (const std::string& text : texts) {
        const literal_reading expected = read_literally(text);
        temp_folder folder;
        // Member boundaries in mid-line, in a header and at the text's ends.
        std::vector<std::string> files = {gzip_compress(text)};
        for (const std::size_t cut :
             {std::size_t{0}, text.size() / 3, text.size() / 2 + 1, text.size()}) {
            const std::size_t at = std::min(cut, text.size());
            files.push_back(gzip_compress(text.substr(0, at)) + gzip_compress(text.substr(at)));
        }
        std::string three_members;
        for (std::size_t at = 0; at < text.size(); at += text.size() / 3 + 1) {
            three_members += gzip_compress(text.substr(at, text.size() / 3 + 1), 1);
        }
        if (!three_members.empty()) files.push_back(three_members);
        for (std::size_t f = 0; f < files.size(); ++f) {
            SCOPED_TRACE("text of " + std::to_string(text.size()) + " bytes, file " +
                         std::to_string(f));
            ASSERT_FALSE(files[f].empty());
            ASSERT_TRUE(write_file_bytes(folder.file("g.gz"), files[f]));
            const file_reading file = read_file_in_blocks(folder.file("g.gz"));
            ASSERT_EQ(file.last_status, 0) << file.error;
            EXPECT_EQ(digits(file.codes), digits(expected.codes));
            EXPECT_EQ(file.record_starts, expected.record_starts);
            EXPECT_EQ(file.stats.bytes, text.size());
        }
    }
}

TEST(GenomeReader, DamagedGzipIsAReadError) {
    std::mt19937 random(5);
    const std::string text = random_fasta(random, 200000);
    const std::string packed = gzip_compress(text);
    const std::string two = gzip_compress(text.substr(0, 1000)) + gzip_compress(text.substr(1000));
    std::string flipped = packed;
    flipped[packed.size() / 2] = static_cast<char>(flipped[packed.size() / 2] ^ 0x55);
    std::string bad_check = packed;
    bad_check[packed.size() - 6] = static_cast<char>(bad_check[packed.size() - 6] ^ 1);  // CRC
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"cut in the middle", packed.substr(0, packed.size() / 2)},
        {"cut in the header", packed.substr(0, 5)},
        {"trailer missing", packed.substr(0, packed.size() - 8)},
        {"trailer cut short", packed.substr(0, packed.size() - 3)},
        {"second member cut", two.substr(0, two.size() - 100)},
        {"corrupt data", flipped},
        {"wrong checksum", bad_check},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        temp_folder folder;
        const std::string path = folder.file("damaged.fa.gz");
        ASSERT_TRUE(write_file_bytes(path, c.bytes));
        const file_reading file = read_file_in_blocks(path);
        ASSERT_TRUE(file.opened);
        EXPECT_EQ(file.last_status, -1);
        EXPECT_NE(file.error.find(path), std::string::npos) << file.error;
    }
}

// A genome file that is cut short, overwritten or grown while it is read, or between two passes
// over it, fails the reading: it is never counted as if it were complete.
TEST(GenomeReader, AFileThatChangesWhileItIsReadFailsTheReading) {
    std::string fasta = ">chr1\n";
    std::mt19937 random(5);
    for (int line = 0; line < 60000; ++line) {
        for (int i = 0; i < 60; ++i) fasta.push_back("ACGT"[random() % 4]);
        fasta += '\n';
    }
    const std::size_t size = fasta.size();  // about 3.7 MB: several blocks
    const struct {
        const char* name;
        void (*change)(const std::string& path, std::size_t size);
        const char* says;
    } changes[] = {
        {"cut short",
         [](const std::string& path, std::size_t was) {
             ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(was / 3)), 0);
         },
         "its size went from"},
        {"grown",
         [](const std::string& path, std::size_t) {
             FILE* file = std::fopen(path.c_str(), "ab");
             ASSERT_NE(file, nullptr);
             std::fputs(">more\nACGT\n", file);
             std::fclose(file);
         },
         "its size went from"},
        {"overwritten in place",
         [](const std::string& path, std::size_t was) {
             const int fd = ::open(path.c_str(), O_WRONLY);
             ASSERT_GE(fd, 0);
             const std::string zeros(was / 2, '\0');
             ASSERT_EQ(::pwrite(fd, zeros.data(), zeros.size(), static_cast<off_t>(was / 4)),
                       static_cast<ssize_t>(zeros.size()));
             ::close(fd);
         },
         "it was modified"},
    };
    temp_folder folder;
    const std::string path = folder.file("genome.fa");
    // An old modification time, so that any write shows in it however coarse the clock.
    const struct timespec old_times[2] = {{1000000000, 0}, {1000000000, 0}};
    for (const auto& change : changes) {
        for (const bool stream : {true, false}) {
            SCOPED_TRACE(std::string(change.name) + (stream ? ", streamed" : ", in chunks"));
            ASSERT_TRUE(write_file_bytes(path, fasta));
            ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), old_times, 0), 0);
            genome_reader reader;
            ASSERT_TRUE(genome_reader_open(reader, path)) << reader.error;
            std::string error;
            if (stream) {
                ASSERT_EQ(genome_reader_next(reader), 1) << reader.error;
                change.change(path, size);
                int status;
                while ((status = genome_reader_next(reader)) > 0) {
                }
                EXPECT_EQ(status, -1);
                error = reader.error;
            } else {
                change.change(path, size);
                recurrence_table table;
                recurrence_table_init(table, 3);
                counting_options options;
                options.threads = 2;
                EXPECT_EQ(count_genome_in_chunks_at(reader, table, options,
                                                    {static_cast<std::int64_t>(size / 8)}, error),
                          -1);
            }
            EXPECT_NE(error.find("genome file '" + path + "' changed while it was being read"),
                      std::string::npos)
                << error;
            EXPECT_NE(error.find(change.says), std::string::npos) << error;
        }
    }
    // A later pass opens the file again: it must be the version the first pass read.
    ASSERT_TRUE(write_file_bytes(path, fasta));
    genome_reader first;
    ASSERT_TRUE(genome_reader_open(first, path));
    ASSERT_TRUE(write_file_bytes(folder.file("other.fa"), fasta));
    ASSERT_EQ(::rename(folder.file("other.fa").c_str(), path.c_str()), 0);
    genome_reader later;
    ASSERT_TRUE(genome_reader_open(later, path));
    later.options.earlier = first.version;
    EXPECT_FALSE(genome_reader_start(later));
    EXPECT_NE(later.error.find("it was replaced by another file"), std::string::npos)
        << later.error;
    EXPECT_EQ(genome_reader_next(later), -1);
    // An unchanged file reads to its end in both passes.
    genome_reader again;
    ASSERT_TRUE(genome_reader_open(again, path));
    again.options.earlier = version_of_descriptor(again.fd);
    int status;
    while ((status = genome_reader_next(again)) > 0) {
    }
    EXPECT_EQ(status, 0) << again.error;
    EXPECT_EQ(again.stats.bytes, size);
}

TEST(GenomeReader, FailsToOpenWhatIsNotAReadableFile) {
    temp_folder folder;
    ASSERT_EQ(::mkdir(folder.file("a folder").c_str(), 0755), 0);
    ASSERT_TRUE(write_file_bytes(folder.file("locked.fa"), "ACGT\n"));
    ASSERT_EQ(::chmod(folder.file("locked.fa").c_str(), 0), 0);
    std::vector<std::string> paths = {folder.file("missing.fa"), folder.file("a folder"),
                                      folder.file("missing folder/g.fa")};
    if (::geteuid() != 0) paths.push_back(folder.file("locked.fa"));  // root reads anything
    for (const std::string& path : paths) {
        genome_reader reader;
        EXPECT_FALSE(genome_reader_open(reader, path)) << path;
        EXPECT_NE(reader.error.find("'" + path + "'"), std::string::npos) << reader.error;
        EXPECT_GT(reader.error.size(), path.size() + 10) << "no reason given: " << reader.error;
    }
}

}  // namespace
}  // namespace keydist

namespace keydist {
namespace {

// One name per noted record start, in order; headers with no base between them share a start
// and its record takes the last of their names.
TEST(GenomeReader, NamesEveryRecordStartOnce) {
    const struct {
        const char* text;
        std::vector<std::string> names;
    } cases[] = {
        {">chr1 first\nACGT\n>chr2\tsecond\nAC\n", {"chr1", "chr2"}},
        {">a\n>b\nACGT\n>c\nA\n", {"b", "c"}},
        {"ACGT\n>x\nAC\n", {"x"}},
        {">\nACGT\n> y\nA\n", {"", ""}},
        {">a\nACGT\n>end\n", {"a", "end"}},
        {"@r1 x\nACGT\n+\nIIII\n@r2\nAC\n+\nII\n", {"r1", "r2"}},
        {"@r1\n\n+\n\n@r2\nAC\n+\nII\n", {"r2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        temp_folder folder;
        ASSERT_TRUE(write_file_bytes(folder.file("g.fa"), c.text));
        genome_reader reader;
        ASSERT_TRUE(genome_reader_open(reader, folder.file("g.fa")));
        reader.options.recognise_fastq = true;
        reader.options.record_names = true;
        std::vector<std::string> names;
        std::size_t starts = 0;
        while (genome_reader_next(reader) > 0) {
            names.insert(names.end(), reader.record_names.begin(), reader.record_names.end());
            starts += reader.record_starts.size();
        }
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(starts, c.names.size());
        EXPECT_TRUE(genome_reader_close(reader));
    }
    // A name longer than the limit is cut there.
    temp_folder folder;
    ASSERT_TRUE(write_file_bytes(folder.file("g.fa"), ">" + std::string(3000, 'n') + "\nACGT\n"));
    genome_reader reader;
    ASSERT_TRUE(genome_reader_open(reader, folder.file("g.fa")));
    reader.options.record_names = true;
    ASSERT_EQ(genome_reader_next(reader), 1);
    ASSERT_EQ(reader.record_names.size(), 1u);
    EXPECT_EQ(reader.record_names[0], std::string(record_name_limit, 'n'));
}

}  // namespace
}  // namespace keydist
