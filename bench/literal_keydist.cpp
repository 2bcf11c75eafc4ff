// literal_keydist: the whole run done the literal way, with the tests' reference code: read the
// genome into memory, scan forward from every source position, rank with twelve passes and
// format with printf. Writes the same report as keydist; bench/run times the two on one genome
// to show what the linear counter gains, and checks that their reports agree.
//
// Usage: literal_keydist GENOME REPORT K
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "support/reference.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: literal_keydist GENOME REPORT K\n");
        return 2;
    }
    const int key_length = std::atoi(argv[3]);
    if (key_length < 3 || key_length > 6) {
        std::fprintf(stderr, "literal_keydist: K must be 3 to 6\n");
        return 2;
    }
    std::ifstream genome(argv[1], std::ios::binary);
    if (!genome) {
        std::fprintf(stderr, "literal_keydist: cannot open '%s'\n", argv[1]);
        return 1;
    }
    std::ostringstream text;
    text << genome.rdbuf();

    keydist::reference_counts counts = keydist::reference_counts_for(key_length);
    keydist::reference_scan(keydist::reference_codes_of_fasta(text.str()), counts);
    keydist::reference_sum_totals(counts);
    const std::string report = keydist::reference_report(argv[1], counts);

    std::ofstream out(argv[2], std::ios::binary);
    out << report;
    out.close();
    if (!out) {
        std::fprintf(stderr, "literal_keydist: cannot write '%s'\n", argv[2]);
        return 1;
    }
    return 0;
}
