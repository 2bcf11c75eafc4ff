/*
 * Works out what reading a FASTA or FASTQ text must give, with the whole text in memory and one
 * line at a time. read_by_reference chooses the format, then header lines go to begin_record and
 * sequence lines to add_bases, which fill one shared result with codes, record starts and a sample
 * of the raw sequence text. Whether the text is refused is judged last from that sample, even if
 * the FASTQ parse stopped early.
 */
#include "support/reading_reference.h"

namespace keydist {

namespace {

// The text split at line feeds; a last line without a line feed counts, an empty one after the
// last line feed does not.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t end = text.find('\n', begin);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(begin, end - begin));
        begin = end + 1;
    }
    return lines;
}

// Gives 0 to 3 for A, C, G, T and 4 for N in either case, and -1 for a byte to be skipped. U
// counts as T, and the ambiguity letters as N, only when ambiguity_as_n is set.
int code_of(char letter, bool ambiguity_as_n) {
    static const std::string bases = "ACGTN";
    static const std::string ambiguity = "RYSWKMBDHV";
    const char upper = (letter >= 'a' && letter <= 'z') ? static_cast<char>(letter - 32) : letter;
    if (!(upper >= 'A' && upper <= 'Z')) return -1;
    const std::size_t at = bases.find(upper);
    if (at != std::string::npos) return static_cast<int>(at);
    if (!ambiguity_as_n) return -1;
    if (upper == 'U') return 3;
    if (ambiguity.find(upper) != std::string::npos) return 4;
    return -1;
}

void add_bases(reference_reading& result, const std::string& line, bool ambiguity_as_n) {
    for (const char byte : line) {
        const int code = code_of(byte, ambiguity_as_n);
        if (code >= 0) result.codes.push_back(static_cast<base_code>(code));
    }
    // The sample takes the line as it stands, including bytes that gave no code, since those are
    // what the refusal is judged by. It stops at exactly 65536 bytes, in the middle of a line if
    // need be.
    if (result.sample.size() < 65536) result.sample += line.substr(0, 65536 - result.sample.size());
}

void begin_record(reference_reading& result) {
    ++result.records;
    // A record without bases shares its start with the next one, and the start is stored once. Two
    // headers followed by ACGT give two records but a single start, 0.
    if (result.record_starts.empty() || result.record_starts.back() != result.codes.size()) {
        result.record_starts.push_back(result.codes.size());
    }
}

std::size_t length_without_cr(const std::string& line) {
    return !line.empty() && line.back() == '\r' ? line.size() - 1 : line.size();
}

bool only_carriage_returns(const std::string& line) {
    return line.find_first_not_of('\r') == std::string::npos;
}

// Reads records whose sequence and quality may both span several lines. Lengths, not first
// letters, tell where the quality ends, so a quality line beginning with '@' is not taken for a
// header. On a malformed record it stops with `valid` false and keeps what was read before.
void read_fastq(reference_reading& result, const std::vector<std::string>& lines,
                bool ambiguity_as_n) {
    std::size_t i = 0;
    while (i < lines.size()) {
        if (only_carriage_returns(lines[i])) {
            ++i;
            continue;
        }
        if (lines[i][0] != '@') {
            result.valid = false;
            return;
        }
        begin_record(result);
        ++i;
        std::size_t sequence_length = 0;
        while (i < lines.size() && (lines[i].empty() || lines[i][0] != '+')) {
            add_bases(result, lines[i], ambiguity_as_n);
            // Every byte but a final carriage return counts here, even one that gives no code,
            // because each needs a quality value.
            sequence_length += length_without_cr(lines[i]);
            ++i;
        }
        if (i == lines.size()) {
            result.valid = false;
            return;
        }
        ++i;  // the separator line
        std::size_t quality_length = 0;
        // The body runs at least once, so a record with an empty sequence still takes one quality
        // line, which must be empty too.
        do {
            if (i == lines.size()) {
                result.valid = false;
                return;
            }
            quality_length += length_without_cr(lines[i]);
            ++i;
        } while (quality_length < sequence_length);
        if (quality_length > sequence_length) {
            result.valid = false;
            return;
        }
    }
}

// Refuses a sample that looks binary or like text other than nucleotides. An empty sample passes
// both tests.
bool refuses(const std::string& sample) {
    static const std::string nucleotide_letters = "ACGTUNacgtun";
    std::size_t letters = 0, nucleotides = 0, binary = 0;
    for (const char c : sample) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z')) {
            ++letters;
            if (nucleotide_letters.find(c) != std::string::npos) ++nucleotides;
        }
        if ((byte < 0x20 && byte != '\t' && byte != '\r' && byte != '\v' && byte != '\f') ||
            byte >= 0x7F) {
            ++binary;
        }
    }
    // More than a tenth must be binary: of 100 bytes, 10 are accepted and 11 refused.
    if (binary * 10 > sample.size()) return true;
    const std::size_t others = letters - nucleotides;
    // At least 10 other letters are required, so that a short sequence is not refused for a few.
    // With 100 letters, 10 others pass and 11 do not. Ambiguity letters count as others even when
    // they are read as N.
    return others >= 10 && others * 10 > letters;
}

}  // namespace

reference_reading read_by_reference(const std::string& whole_text, bool ambiguity_as_n,
                                    bool recognise_fastq) {
    reference_reading result;
    std::string text = whole_text;
    // A UTF-8 byte order mark would otherwise hide the '>' or '@' that begins the first line.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
    const std::vector<std::string> lines = lines_of(text);
    // Blank lines at the start do not affect the choice of format.
    const std::size_t first = text.find_first_not_of("\r\n");
    result.fastq = recognise_fastq && first != std::string::npos && text[first] == '@';
    if (result.fastq) {
        read_fastq(result, lines, ambiguity_as_n);
    } else {
        for (const std::string& line : lines) {
            if (!line.empty() && line[0] == '>') {
                begin_record(result);
            } else {
                add_bases(result, line, ambiguity_as_n);
            }
        }
    }
    result.refused = refuses(result.sample);
    return result;
}

}  // namespace keydist
