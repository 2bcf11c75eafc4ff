/*
 * Sorts the program's arguments into one of three requests and supplies the texts for two of them.
 * The parser only classifies and prints nothing; main takes its answer, then either writes the
 * matching text or goes on to the dialogue. No argument is rejected: whatever is not recognised
 * leads to the dialogue.
 */
#include "console/command_line.h"

#include <cstring>

namespace keydist {

console_request read_console_command_line(int argc, const char* const* argv) {
    // argc includes the program name, so 2 means exactly one argument; "--help --version" gives 3
    // and starts the dialogue. The test also guards the reads of argv[1] below.
    if (argc != 2) return console_request::dialogue;
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        return console_request::help;
    }
    if (std::strcmp(argv[1], "--version") == 0) return console_request::version;
    return console_request::dialogue;
}

std::string console_help_text() {
    // The limits in this text are typed by hand, so a change to console_min_key_length or
    // console_max_key_length must be repeated here.
    return R"(Usage: keydist
       keydist --help | --version

Measures how key-strings (k-mers) recur along a genome. For every position at which a
key-string of K bases free of N begins, keydist finds the nearest later position, at most
3999 bases on and with no N in between, at which the same key-string begins, and counts that
distance once. It writes a plain-text frequency report of three tables: the count of every
distance from 0 to 3999, the twelve key-strings most frequent at every distance and the twelve
distances most frequent for every key-string.

keydist takes no arguments; it asks three questions on the console:
  the name of the genome file   FASTA, plain or compressed with gzip/BGZF, xz, bzip2 or zstd
                                (recognised by content)
  the name of the report file   written beside its target and renamed into place only when
                                complete
  the key length K              3, 4, 5 or 6; any other answer is asked again
Answers are white-space separated words, so a script can pipe all three:
  printf 'genome.fa\nreport.txt\n6\n' | keydist

Exit status:
  0    success
  1    the run could not start or the genome could not be read
  255  the report could not be written completely

For scripts and pipelines, keydist-batch does the same counting from its command line, with
more key lengths, distances and outputs (keydist-batch --help).
)";
}

std::string console_version_text() { return std::string("keydist ") + KEYDIST_VERSION + "\n"; }

}  // namespace keydist
