// The reader beyond plain FASTA: FASTQ, the byte-order mark, the two letter readings, the
// refusal of text that is not nucleotides and compressed files of every format, checked against
// the literal reading of tests/support/reading_reference.h.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "sequence/genome_reader.h"
#include "support/compress_bytes.h"
#include "support/gzip_bytes.h"
#include "support/reading_reference.h"
#include "support/temp_folder.h"

namespace keydist {
namespace {

using namespace std::string_literals;

// Writes each code as one character, so ACGTN becomes "01234" and a failed comparison prints two
// strings that can be read side by side.
std::string digits(const std::vector<base_code>& codes) {
    std::string text;
    for (const base_code code : codes) text.push_back(static_cast<char>('0' + code));
    return text;
}

// With every member false this is the reading keydist itself uses. The tables below fill it by
// position, so the order of the members matters: {false, true} asks for FASTQ and leaves the
// refusal off.
struct reading_mode {
    bool ambiguity_as_n = false;
    bool fastq = false;   // recognise FASTQ
    bool refuse = false;  // refuse text that is not nucleotides
};

// What one complete reading of a file gave, gathered over all blocks. The status is that of the
// last genome_reader_next call: 0 at a proper end, -1 after an error. Record starts are offsets
// into the joined codes, not into a block.
struct file_reading {
    int last_status = 0;
    bool started = false;    // genome_reader_start succeeded
    std::size_t blocks = 0;  // non-empty blocks handed out
    std::string error;
    std::vector<base_code> codes;
    std::vector<std::size_t> record_starts;
    genome_stats stats;
    first_line_facts first_line;
    bool fastq = false;
};

// Writes the bytes to a file of its own and reads it to the end or to the first error. It goes on
// to genome_reader_next even when genome_reader_start has failed, because the tests also expect
// the failure to show as -1 there.
file_reading read_file(const std::string& bytes, const reading_mode& mode) {
    temp_folder folder;
    const std::string path = folder.file("genome");
    EXPECT_TRUE(write_file_bytes(path, bytes));
    file_reading result;
    genome_reader reader;
    EXPECT_TRUE(genome_reader_open(reader, path));
    // The options must be set between open and start, since a refusal is already decided in
    // genome_reader_start. The two tables differ on U as well as on the ambiguity letters:
    // ACGTRACGTuyk gives 01230123 with base_table, which skips R, u, y and k, but 012340123344
    // with ambiguity_table, where u reads as T and the others as N.
    reader.options.letters = mode.ambiguity_as_n ? ambiguity_table.data() : base_table.data();
    reader.options.recognise_fastq = mode.fastq;
    reader.options.refuse_non_nucleotides = mode.refuse;
    result.started = genome_reader_start(reader);
    // The limit keeps a reader that never finishes from hanging the test. The status then stays 1,
    // which matches neither the 0 nor the -1 that callers look for.
    for (int calls = 0; calls < 10000; ++calls) {
        result.last_status = genome_reader_next(reader);
        // Starts are taken before the status is examined, so that any which come with the final
        // call are kept. They must also be taken before this block's codes are appended: the
        // reader gives them relative to the block, and a start of 2 after 100 earlier codes
        // becomes 102.
        for (const std::size_t start : reader.record_starts) {
            result.record_starts.push_back(result.codes.size() + start);
        }
        if (result.last_status != 1) break;
        ++result.blocks;
        result.codes.insert(result.codes.end(), reader.codes.begin(), reader.codes.end());
    }
    result.error = reader.error;
    result.stats = reader.stats;
    result.first_line = reader.first_line;
    result.fastq = reader.fastq;
    return result;
}

// The reader against the reference on one text: same codes, record starts and counts when the
// reference accepts it; an error, and no block handed out before a refusal, when it does not.
void expect_reads_as_reference(const std::string& file_bytes, const std::string& text,
                               const reading_mode& mode) {
    // The reference always reads the uncompressed text, while the reader gets the file bytes,
    // which may be a compressed form of it. For a plain file callers pass the same string twice.
    const reference_reading expected = read_by_reference(text, mode.ambiguity_as_n, mode.fastq);
    const file_reading got = read_file(file_bytes, mode);
    EXPECT_EQ(got.fastq, expected.fastq);
    // The reference judges the text whatever the mode says, so its verdict counts only where the
    // reader was asked to refuse.
    const bool refused = mode.refuse && expected.refused;
    if (!expected.valid || refused) {
        EXPECT_EQ(got.last_status, -1);
        EXPECT_NE(got.error.find("genome file '"), std::string::npos) << got.error;
        // A text can be both invalid FASTQ and not nucleotides. Which error comes first is then
        // left open, so the demand for no blocks is made only when refusal is the sole reason to
        // fail.
        if (refused && expected.valid) {
            EXPECT_EQ(got.blocks, 0u) << "bases handed out before the refusal";
        }
        return;
    }
    ASSERT_EQ(got.last_status, 0) << got.error;
    EXPECT_TRUE(got.started);
    EXPECT_EQ(digits(got.codes), digits(expected.codes));
    EXPECT_EQ(got.record_starts, expected.record_starts);
    EXPECT_EQ(got.stats.records, expected.records);
    EXPECT_EQ(got.stats.bases, expected.codes.size());
    // Bytes are counted after decompression, and a byte-order mark is included because it is part
    // of the text passed in.
    EXPECT_EQ(got.stats.bytes, text.size());
}

// FASTQ records in the shapes tools write: four-line and multi-line, CR LF, empty reads,
// quality lines that begin with '@' or '+', empty lines between records; sometimes damaged.
std::string random_fastq(std::mt19937& random, int records, bool damage) {
    std::string text;
    // Chosen once for each text, so line ends are not mixed within one file unless damage does it.
    const char* const line_end = random() % 4 == 0 ? "\r\n" : "\n";
    for (int r = 0; r < records; ++r) {
        text += "@read" + std::to_string(r) + " +x @y" + line_end;
        const std::size_t length = random() % 6 == 0 ? 0 : 1 + random() % 150;
        std::string sequence;
        for (std::size_t i = 0; i < length; ++i) sequence.push_back("ACGTNacgtRYU"[random() % 12]);
        std::string quality;
        // Half of these characters are '@' or '+', so a quality line often looks like a header or
        // a separator. Only the length of the sequence tells where the quality ends.
        for (std::size_t i = 0; i < length; ++i) quality.push_back("@+!I#5"[random() % 6]);
        // About a third of the records are wrapped at 1 to 60 letters. The width of 1000 exceeds
        // the longest read of 150, so the others stay on one line.
        const std::size_t width = random() % 3 == 0 ? 1 + random() % 60 : 1000;
        // A read of 150 with width 60 gives lines of 60, 60 and 30. The test for at == 0 lets an
        // empty read through once, so that it still gets its empty sequence line; the quality
        // below is wrapped the same way.
        for (std::size_t at = 0; at < length || at == 0; at += width) {
            text += sequence.substr(at, width) + line_end;
            if (length == 0) break;
        }
        text += random() % 2 ? "+" : "+read" + std::to_string(r);
        text += line_end;
        for (std::size_t at = 0; at < length || at == 0; at += width) {
            text += quality.substr(at, width) + line_end;
            if (length == 0) break;
        }
        if (random() % 10 == 0) text += line_end;
    }
    // An empty text is left alone because the remainders below would divide by zero. Damage need
    // not make the text invalid: a byte inserted in a header leaves good FASTQ. The callers
    // therefore let the reference decide what to expect.
    if (damage && !text.empty()) {
        switch (random() % 4) {
            case 0:
                text.resize(random() % text.size());  // cut short
                break;
            case 1:
                text.insert(random() % text.size(), "I");  // a byte more somewhere
                break;
            case 2:
                text.erase(random() % text.size(), 1);
                break;
            default:
                text += "junk\n";
        }
    }
    return text;
}

// Mixes the given letters with line ends, headers, stray '>' characters, blanks and zero bytes,
// about one piece in eight steps. The headers contain base letters, so a header read as sequence
// changes the codes. The text can end a few bytes past the wanted size, and a size of 0 gives
// either nothing or the first header alone.
std::string random_fasta(std::mt19937& random, std::size_t size, const std::string& letters) {
    // The zero byte needs the s suffix: as a plain literal it would become an empty string.
    static const std::string pieces[] = {"\n", "\r\n", "\n>h AC\n", ">", " ", "\0"s, "\n\n"};
    std::string text;
    if (random() % 3 == 0) text = ">first GATTACA\n";
    while (text.size() < size) {
        if (random() % 8 == 0) {
            text += pieces[random() % std::size(pieces)];
        } else {
            text.push_back(letters[random() % letters.size()]);
        }
    }
    return text;
}

TEST(GenomeFormats, FastqAndFastaAgreeWithTheLiteralReading) {
    std::mt19937 random(31);
    const std::string dna = "ACGTacgtNn";
    const std::string dna_odd = "ACGTacgtNnRyUu7-";
    const std::string protein = "ACDEFGHIKLMNPQRSTVWY";
    std::vector<std::string> texts;
    for (int i = 0; i < 25; ++i) texts.push_back(random_fastq(random, 1 + i % 9, false));
    for (int i = 0; i < 40; ++i) texts.push_back(random_fastq(random, 1 + i % 9, true));
    // Empty lines before the first record, longer than the first read of a small file.
    texts.push_back("\n\r\n" + random_fastq(random, 3, true));
    texts.push_back(std::string(5000, '\n') + random_fastq(random, 3, true));
    for (int i = 0; i < 15; ++i) texts.push_back(random_fasta(random, random() % 3000, dna));
    for (int i = 0; i < 15; ++i) texts.push_back(random_fasta(random, random() % 3000, dna_odd));
    for (int i = 0; i < 10; ++i) texts.push_back(random_fasta(random, random() % 300, protein));
    // Texts added after this point are large and are read only in modes 0 and 7 below.
    const std::size_t small_texts = texts.size();
    // Texts larger than the sample and than a block.
    texts.push_back(random_fastq(random, 30000, false));
    texts.push_back(random_fasta(random, 100000, dna_odd));
    texts.push_back(random_fasta(random, 3 * genome_block_capacity, dna));
    texts.push_back(std::string(200000, '>') + "\n" + random_fasta(random, 100000, protein));
    for (std::size_t t = 0; t < texts.size(); ++t) {
        const std::string with_mark = "\xEF\xBB\xBF" + texts[t];
        const std::string& plain = texts[t];
        for (const std::string* text : {&plain, &with_mark}) {
            for (int m = 0; m < 8; ++m) {
                if (t >= small_texts && m != 0 && m != 7) continue;
                // The three bits of m switch the three options, so 0 to 7 covers every
                // combination. Mode 5, binary 101, reads ambiguity letters as N and refuses other
                // text, but does not recognise FASTQ.
                const reading_mode mode{(m & 1) != 0, (m & 2) != 0, (m & 4) != 0};
                SCOPED_TRACE("text " + std::to_string(t) + (text == &with_mark ? " with BOM" : "") +
                             ", mode " + std::to_string(m));
                expect_reads_as_reference(*text, *text, mode);
            }
        }
    }
}

TEST(GenomeFormats, EveryCompressionReadsLikeThePlainText) {
    std::mt19937 random(32);
    const std::string fasta = random_fasta(random, 400000, "ACGTacgtNnRyU");
    // The mark lies inside the compressed data, so it can be found only after decompression.
    const std::string fastq = "\xEF\xBB\xBF" + random_fastq(random, 2000, false);
    for (const std::string* text : {&fasta, &fastq}) {
        // The last file is two xz streams in a row, the first holding a single byte. Reading must
        // continue past the end of the first stream, and for the FASTQ text the byte-order mark is
        // split between the two.
        const std::string files[] = {
            gzip_compress(*text), xz_compress(*text), bzip2_compress(*text), zstd_compress(*text),
            xz_compress(text->substr(0, 1)) + xz_compress(text->substr(1))};
        for (const std::string& file : files) {
            ASSERT_FALSE(file.empty());
            expect_reads_as_reference(file, *text, reading_mode{true, true, true});
            expect_reads_as_reference(file, *text, reading_mode{false, false, false});
        }
    }
}

TEST(GenomeFormats, ReadsByTheRules) {
    const struct {
        const char* name;
        std::string text;
        reading_mode mode;
        std::string codes;  // "error" when reading must fail
        std::uint64_t records;
    } cases[] = {
        {"FASTQ, four lines a record",
         "@r1\nACGT\n+\nIIII\n@r2\nGG\n+r2\n@+\n",
         {false, true},
         "012322",
         2},
        {"FASTQ, multi-line", "@r1\nAC\nGT\n+\n@I\nI+\n", {false, true}, "0123", 1},
        {"FASTQ, CR LF", "@r1\r\nACGT\r\n+\r\nIIII\r\n", {false, true}, "0123", 1},
        {"FASTQ, empty read and blank lines",
         "@r1\n\n+\n\n\r\n\n@r2\nA\n+\n!",
         {false, true},
         "0",
         2},
        {"FASTQ after empty lines", "\r\n\n@r1\nAC\n+\nII\n", {false, true}, "01", 1},
        {"FASTA when other text comes first", " \n@r1\nAC\n+\nII\n", {false, true}, "01", 0},
        {"FASTQ, quality longer", "@r1\nAC\n+\nIII\n", {false, true}, "error", 1},
        {"FASTQ, cut short", "@r1\nACGT\n+\nII", {false, true}, "error", 1},
        {"FASTQ, header only", "@r1\n", {false, true}, "error", 1},
        {"FASTQ, no @ at a record", "@r1\nA\n+\nI\nr2\nA\n+\nI\n", {false, true}, "error", 1},
        {"FASTQ not recognised: all text", "@r1\nACGT\n+\nIIII\nNA\n", {false, false}, "012340", 0},
        {"byte-order mark, FASTA", "\xEF\xBB\xBF>ACGT title\nGG\n", {false, false}, "22", 1},
        {"byte-order mark, FASTQ", "\xEF\xBB\xBF@r\nGG\n+\nII\n", {false, true}, "22", 1},
        {"byte-order mark only at the start", "A\xEF\xBB\xBF\nC\n", {false, false}, "01", 0},
        {"ambiguity codes skipped", "ACGTRACGTuyk\n", {false, false}, "01230123", 0},
        {"ambiguity codes as N", "ACGTRACGTuyk\n", {true, false}, "012340123344", 0},
        {"all ambiguity letters", "RYSWKMBDHVrysWkmbdhv\n", {true, false}, std::string(20, '4'), 0},
        {"other letters passed over", "AXC-EG\n", {true, false}, "012", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const file_reading got = read_file(c.text, c.mode);
        // Refusal is off in all these cases, so the only error expected is one about FASTQ. Codes
        // and records are not compared for them.
        if (c.codes == "error") {
            EXPECT_EQ(got.last_status, -1);
            EXPECT_NE(got.error.find("is not valid FASTQ: "), std::string::npos) << got.error;
            continue;
        }
        ASSERT_EQ(got.last_status, 0) << got.error;
        EXPECT_EQ(digits(got.codes), c.codes);
        EXPECT_EQ(got.stats.records, c.records);
    }
}

TEST(GenomeFormats, TextThatIsNotNucleotidesIsRefusedAtTheStart) {
    std::mt19937 random(33);
    std::string binary(100000, '\0');
    for (char& byte : binary) byte = static_cast<char>(random());
    std::string sparse(70000, '\0');
    sparse[5] = 'A';
    std::string amino;
    while (amino.size() < 5000) amino += "MKVLAAGIVGLLLAACGSSTPQRSEDNWY\n";
    // Several cases mark the limits of the refusal. The peptide has 16 of 18 letters outside
    // ACGTUN and is refused, while nine such letters among 19 pass. Protein behind 70,000 bases is
    // no longer looked at, but a header of 2,000,000 letters does not use up the sample, so
    // protein after it is still refused.
    const struct {
        const char* name;
        std::string text;
        bool refused;
    } cases[] = {
        {"protein", ">sp|P1\n" + amino, true},
        {"short peptide", ">p\nMKWVTFISLLLLFSSAYS\n", true},
        {"random bytes", binary, true},
        {"zero bytes", sparse, true},
        {"UTF-16 text", "\xFF\xFE>\0r\0\n\0A\0C\0G\0T\0\n\0"s, true},
        {"genome with ambiguity codes", ">g\n" + std::string(500, 'A') + "RYKM" + "ACGTU\n", false},
        {"ACGTRACGT", "ACGTRACGT\n", false},
        {"nine odd letters", "EFIJLOPQX" + std::string(10, 'A'), false},
        {"odd letters beyond the sample", std::string(70000, 'C') + amino, false},
        {"protein after a long header", ">" + std::string(2000000, 'A') + "\n" + amino, true},
        {"headers only", ">a\n>b\n", false},
        {"empty", "", false},
        {"RNA", ">r\nACGUUGCAUGCAUGC\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const file_reading got = read_file(c.text, reading_mode{true, true, true});
        // The refusal must come from genome_reader_start itself, before any block is asked for;
        // the next line checks that a later genome_reader_next repeats the failure.
        EXPECT_EQ(!got.started, c.refused) << got.error;
        EXPECT_EQ(got.last_status == -1, c.refused);
        if (c.refused) {
            EXPECT_EQ(got.blocks, 0u);
            EXPECT_EQ(got.error.rfind("genome file '", 0), 0u) << got.error;
        }
        // keydist's reading refuses nothing.
        EXPECT_EQ(read_file(c.text, reading_mode{}).last_status, 0);
    }
}

TEST(GenomeFormats, FirstLineFactsExplainAGenomeWithoutBases) {
    // The length leaves out the line end and the byte-order mark but includes lone carriage
    // returns. With ">h1\r\r\n" the last CR belongs to the line end, so the length is 4 with one
    // lone CR. With CR alone no line ever ends: the first case is one header of 3 + 1 + 4 + 1 + 4
    // + 1 = 14 bytes.
    const struct {
        std::string text;
        bool is_header;
        std::uint64_t length;
        std::uint64_t lone_crs;
    } cases[] = {
        {">h1\rACGT\rACGT\r", true, 14, 3},
        {">h1\r\nACGT\n", true, 3, 0},
        {">h1\r\r\nACGT\n", true, 4, 1},
        {"\xEF\xBB\xBF>h\n", true, 2, 0},
        {"AC\rGT", false, 5, 1},
        {">" + std::string(3000000, 'x'), true, 3000001, 0},
    };
    for (const auto& c : cases) {
        const file_reading got = read_file(c.text, reading_mode{});
        EXPECT_EQ(got.first_line.is_header, c.is_header) << c.text.substr(0, 20);
        EXPECT_EQ(got.first_line.length, c.length) << c.text.substr(0, 20);
        EXPECT_EQ(got.first_line.lone_carriage_returns, c.lone_crs) << c.text.substr(0, 20);
    }
}

TEST(GenomeFormats, HeadersInARowTakeNoMemory) {
    // Record starts with no base between them are noted once: a block holds at most one more
    // than its codes, however many headers come before.
    std::string text;
    for (int i = 0; i < 300000; ++i) text += ">h\n";
    text += "ACGT\n";
    for (int i = 0; i < 300000; ++i) text += ">h\n";
    const file_reading got = read_file(text, reading_mode{true, true, true});
    ASSERT_EQ(got.last_status, 0) << got.error;
    // The 300,000 headers before ACGT fold into one start at 0, and those after it into one at 4,
    // just past the last code. The parentheses around the vector keep the macro from splitting its
    // argument at the comma.
    EXPECT_EQ(got.record_starts, (std::vector<std::size_t>{0, 4}));
    // The statistics still count every header, including those whose records hold no base.
    EXPECT_EQ(got.stats.records, 600000u);
}

}  // namespace
}  // namespace keydist
