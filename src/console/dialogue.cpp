/*
 * Runs the question-and-answer exchange on two C streams and fills run_parameters. The readers
 * share one convention: leading white space is skipped and the character that ends an answer is
 * pushed back, so the next reader starts exactly there. Answers may therefore arrive on one line
 * or several. Only the key length is asked again; end of input at any question ends the exchange,
 * leaving earlier answers filled in.
 */
#include "console/dialogue.h"

#include <cstdint>

namespace keydist {

const char* const genome_prompt = "\n     The name of input data file =? ";
const char* const report_prompt = "\nThe name of output frequecy file =? ";
const char* const key_length_prompt = "\nNumber of bases (3,4,5 or 6) in key-strings  =? ";

namespace {

bool is_space(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool is_digit(int c) { return c >= '0' && c <= '9'; }

// Skips white space; returns the first other character (not consumed) or EOF.
int skip_space(std::FILE* in) {
    int c;
    do {
        c = std::getc(in);
    } while (c != EOF && is_space(c));
    if (c != EOF) std::ungetc(c, in);
    return c;
}

// White space cannot be part of a name: "my genome.fa" answers two questions, "my" first and
// "genome.fa" next. At end of input `word` keeps its old value.
bool read_word(std::FILE* in, std::string& word) {
    if (skip_space(in) == EOF) return false;
    word.clear();
    int c;
    while ((c = std::getc(in)) != EOF && !is_space(c)) word.push_back(static_cast<char>(c));
    if (c != EOF) std::ungetc(c, in);
    return true;
}

void discard_word(std::FILE* in) {
    int c;
    while ((c = std::getc(in)) != EOF && !is_space(c)) {
    }
    if (c != EOF) std::ungetc(c, in);
}

enum class number_read { number, not_a_number, end_of_input };

// An optional sign and decimal digits; the first other character stays unread. A value too
// large for 32 bits is saturated, which puts it out of any accepted range.
number_read read_number(std::FILE* in, std::int64_t& value) {
    if (skip_space(in) == EOF) return number_read::end_of_input;
    int c = std::getc(in);
    bool negative = false;
    if (c == '+' || c == '-') {
        negative = c == '-';
        c = std::getc(in);
    }
    if (!is_digit(c)) {
        if (c != EOF) std::ungetc(c, in);
        return number_read::not_a_number;
    }
    std::int64_t magnitude = 0;
    while (is_digit(c)) {
        // Growth stops once the value reaches 2^40, so it stays below about 1.1e13 and cannot
        // overflow, while the remaining digits are still consumed.
        if (magnitude < (std::int64_t{1} << 40)) magnitude = magnitude * 10 + (c - '0');
        c = std::getc(in);
    }
    if (c != EOF) std::ungetc(c, in);
    value = negative ? -magnitude : magnitude;
    return number_read::number;
}

void prompt(std::FILE* out, const char* text) {
    std::fputs(text, out);
    std::fflush(out);
}

}  // namespace

bool ask_run_parameters(std::FILE* in, std::FILE* out, run_parameters& parameters,
                        std::string& missing) {
    prompt(out, genome_prompt);
    if (!read_word(in, parameters.genome_file_name)) {
        missing = "name of the genome file";
        return false;
    }
    prompt(out, report_prompt);
    if (!read_word(in, parameters.report_file_name)) {
        missing = "name of the report file";
        return false;
    }
    while (true) {
        prompt(out, key_length_prompt);
        std::int64_t value = 0;
        const number_read outcome = read_number(in, value);
        if (outcome == number_read::end_of_input) {
            missing = "key length";
            return false;
        }
        if (outcome == number_read::not_a_number) {
            // read_number leaves the offending character unread, so without this an answer such as
            // "abc" would be met again on every turn of the loop.
            discard_word(in);
            continue;
        }
        // The range check makes the narrowing cast lossless. Digits followed by letters count as a
        // number: "7x" is refused for 7, then "x" is read as the next answer.
        if (value >= console_min_key_length && value <= console_max_key_length) {
            parameters.key_length = static_cast<std::int32_t>(value);
            set_key_count(parameters);
            return true;
        }
    }
}

}  // namespace keydist
