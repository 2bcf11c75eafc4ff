/*
 * Turns the command line into a checked batch_options, and a batch_options into the list of files
 * one run writes. parse_batch_options declares the options to CLI11, lets it convert and
 * range-check the values, then applies the rules that span several options, genomes or outputs.
 * Output names take shape in two steps that must keep their order: batch_genome_options replaces a
 * folder by a name taken from the genome, then planned_outputs adds the endings of each table and,
 * with --compress, the .gz. Throughout, an empty path means that the output was not asked for and
 * "-" means standard output. Nothing is opened here: files and folders are judged by their
 * spelling alone.
 */
#include "batch/batch_options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <initializer_list>
#include <map>
#include <utility>
#include <vector>

#include "counting/genome_counting.h"
#include "expectation/model_expectation.h"
#include "expectation/shuffle_baseline.h"
#include "sequence/record_catalog.h"

namespace keydist {

namespace {

// Bytes in decimal units with three significant digits ("65.5 MB", "1.05 GB").
std::string decimal_size(std::uint64_t bytes) {
    // The loop below stops at index 4, the last entry, so a longer list needs that bound raised
    // with it. Larger sizes stay in TB, however many digits that takes.
    const char* const units[] = {"bytes", "kB", "MB", "GB", "TB"};
    double value = static_cast<double>(bytes);
    int unit = 0;
    while (value >= 1000 && unit < 4) {
        value /= 1000;
        ++unit;
    }
    char text[32];
    if (unit == 0) {
        std::snprintf(text, sizeof text, "%llu bytes", static_cast<unsigned long long>(bytes));
    } else {
        // The decimals shrink as the whole part grows, which keeps three significant digits.
        // 65,536,000 bytes are divided twice to 65.536, which is below 100, so one decimal is kept
        // and the result is "65.5 MB"; 1,050,000,000 end as 1.05 and keep two.
        const int decimals = value < 10 ? 2 : (value < 100 ? 1 : 0);
        std::snprintf(text, sizeof text, "%.*f %s", decimals, value, units[unit]);
    }
    return text;
}

// Replaces every occurrence in place. The placeholder must not be empty, since an empty one is
// found at every position and the search would not move past it.
void replace_all(std::string& text, const std::string& placeholder, const std::string& value) {
    for (std::size_t at = text.find(placeholder); at != std::string::npos;
         at = text.find(placeholder, at + value.size())) {
        // The search resumes behind the inserted value, so a value that itself contained the
        // placeholder would not be expanded again and the loop ends.
        text.replace(at, placeholder.size(), value);
    }
}

// Whole numbers on the command line are decimal, with leading zeros allowed ("010" is ten), as
// the console dialogue reads them; left to itself CLI11 would take "010" for octal and "0x10"
// for hexadecimal. Runs before the range check and hands it the number without leading zeros.
std::string decimal_number(std::string& text) {
    // Compares with the characters directly instead of calling std::isdigit, so neither the locale
    // nor a negative char can change the answer.
    const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
    // Also catches the empty text and a lone sign, so text[0] exists in the lines that follow and
    // at least one digit comes after any sign.
    if (std::none_of(text.begin(), text.end(), is_digit)) return "'" + text + "' is not a number";
    const bool signed_text = text[0] == '+' || text[0] == '-';
    // The bool counts as 0 or 1 here and skips the sign when there is one. "1.5", "0x10" and "6k"
    // fail at this point, because each has a digit but also something else.
    if (!std::all_of(text.begin() + signed_text, text.end(), is_digit)) {
        return "'" + text + "' is not a whole number";
    }
    // Skips leading zeros but stops before the last character, so "000" keeps one zero. In "-007"
    // the index moves from 1 to 3, the place of the 7.
    std::size_t first = signed_text ? 1 : 0;
    while (first + 1 < text.size() && text[first] == '0') ++first;
    // Counts only the digits that matter: nine of them reach 999,999,999 at most, which fits a
    // signed 32-bit integer. "0000000000012" passes, since just two digits are left after the
    // zeros.
    if (text.size() - first > 9) return "'" + text + "' is out of range";
    // A minus before zero is dropped, so "-0" becomes "0". Other negative numbers keep their sign
    // and are left for the range check of the option to judge.
    const bool negative = text[0] == '-' && text[first] != '0';
    // Rewrites the caller's string, which is how a CLI11 transform passes on its result. A plus
    // sign is lost here too: "+010" becomes "10".
    text = (negative ? "-" : "") + text.substr(first);
    // For a CLI11 validator an empty string means success and any other string is the error
    // message.
    return "";
}

// Options of one value are given once: "-k 6 -k 5" is refused rather than one of the two
// silently taken. Flags (-q, --split-records) may repeat, and so may an option that collects a
// list or chooses its own policy for repeats.
bool check_given_once(const CLI::App& app, std::string& text) {
    // Needs a parsed app, because the counts are those of the values collected. The first repeated
    // option found is reported and the rest are not looked at.
    for (const CLI::Option* option : app.get_options()) {
        // Leaves out what may repeat: the positional genomes, flags (they expect no value),
        // options that take lists, and options with a policy other than the TakeLast that
        // parse_batch_options sets as the default. What is left is an option of a single value,
        // refused from the second time on.
        if (option->get_positional() || option->get_expected_max() != 1 ||
            option->get_type_size_max() != 1 ||
            option->get_multi_option_policy() != CLI::MultiOptionPolicy::TakeLast ||
            option->count() < 2) {
            continue;
        }
        // Collects all spellings of the option, each followed by a slash, so the message names
        // "-k/--key-length" whichever of the two was typed.
        std::string names;
        for (const std::string& name : option->get_snames()) names += "-" + name + "/";
        for (const std::string& name : option->get_lnames()) names += "--" + name + "/";
        // Drops the slash after the last name. The string cannot be empty here: positionals were
        // skipped above, so the option has a short or a long name.
        names.pop_back();
        const std::size_t count = option->count();
        text = "the option " + names + " was given " +
               (count == 2 ? std::string("twice") : std::to_string(count) + " times") +
               "; give it once";
        return false;
    }
    return true;
}

// The words between @ signs are filled in by batch_help_text. A new one needs a replacement there,
// or it is printed as it stands. The limits and defaults come from the constants the parser uses,
// so they need no edit here, while numbers written out in the text must be kept in step by hand.
const char* const help_template = R"(Usage: keydist-batch [OPTIONS] GENOME...

Measures how key-strings (k-mers) recur along a genome. For every position at which a
key-string of K bases free of N begins, keydist-batch finds the nearest later position, at
most D bases further on and with no N in between, at which the same key-string begins, and
counts that distance once. It writes the counts as the frequency report of keydist, as
tab-separated tables for analysis, or as an HTML page.

Arguments:
  GENOME                 FASTA or FASTQ file to read: plain or compressed with gzip, BGZF,
                         xz, bzip2 or zstd, all recognised by content, not by name; - reads
                         standard input (a pipe works). See "Reading the genome" below.
                         Several genomes are counted one after the other, each on its
                         own; every output must then name a folder (see below).

Outputs (at least one is required):
  -o, --report FILE      the frequency report of keydist, byte for byte: distance totals,
                         the twelve most frequent key-strings of every distance and the
                         twelve most frequent distances of every key-string. It covers
                         distances 0 to 3999, so it needs the default --max-distance.
                         - writes standard output.
  --tsv PREFIX           two tab-separated tables with one header line and LF line ends:
                         PREFIX.totals.tsv (distance, count; every distance from 0 to D,
                         zeros included) and PREFIX.recurrences.tsv (key_string, distance,
                         count; the non-zero counts, by key-string, then distance); with
                         --periods also PREFIX.periods.tsv and PREFIX.power.tsv.
                         --tsv - writes the totals table alone to standard output.
  --compress             write every --tsv table, BED and bedGraph compressed as BGZF
                         (gzip that zcat reads), .gz added to its name (PREFIX.totals.tsv.gz),
                         with a tabix index beside each BED and bedGraph
                         (PREFIX.arrays.bed.gz.tbi, PREFIX.period.bedgraph.gz.tbi) for
                         region queries. Compressed by the run's threads (-t).
                         --tsv PREFIX.gz is the same as --compress --tsv PREFIX; with --tsv -
                         the totals table goes to standard output compressed (never to a
                         terminal).
  --html FILE            a self-contained HTML report with charts; - writes standard output
  --matrix FILE          the key-string x distance table as one HDF5 file (h5py, rhdf5):
                         dataset counts, 4^K rows by D+1 distances, unsigned 32-bit (64-bit
                         from 2^32 key-string positions on), compressed; key_strings and
                         distances name its rows and columns; with --expected or --shuffles
                         also expected (float64). Attributes K, D, genome, version, pairs,
                         baseline. A regular file, not standard output
  --summary FILE         the run summary as JSON: version, command line, options, input
                         file, bases, N, records (names and lengths of the first @RECORDS@),
                         key-string positions split into recurrences within D, recurrences
                         beyond D and positions that never recur, wall and CPU time, peak
                         memory. --tsv writes it as PREFIX.summary.json as well.
  --multiqc PREFIX       MultiQC custom content that MultiQC picks up unconfigured:
                         PREFIX_keydist_spectrum_mqc.json (the distance spectrum) and
                         PREFIX_keydist_stats_mqc.json (general statistics), with --periods
                         also PREFIX_keydist_periods_mqc.json (a table of the periods,
                         fundamentals first); with a baseline the spectrum is observed / expected.
                         The sample is named after the last part of PREFIX.

  An output that names a folder (ends in /) writes in it under the genome's name: the
  genome file's name without its compression and FASTA or FASTQ extensions (stdin for -).
  for genomes/ecoli.fa.gz, --tsv out/ writes out/ecoli.totals.tsv and the other tables,
  -o out/ writes out/ecoli.report.txt, --html out/ out/ecoli.html, --matrix out/
  out/ecoli.h5, --summary out/ out/ecoli.summary.json and --multiqc out/
  out/ecoli_keydist_spectrum_mqc.json and its companions. The folder must exist. With
  several genomes a failure on one is reported and the others are still counted; the exit
  status is then that of the worst failure.

Counting:
  -k, --key-length K     key-string length, @MIN_K@ to @MAX_K@ [@DEFAULT_K@]. The table takes 4^K x (D+1) x @CELL@
                         bytes, and counting buffers come on top: @SIZE_6@ in all at
                         K = 6, @SIZE_7@ at K = 7 and @SIZE_8@ at K = 8 with the default D.
  --max-distance D       largest distance counted, 1 to @MAX_D@ [@DEFAULT_D@]
  --split-records        every FASTA record is a sequence of its own: no recurrence is
                         counted across a header line, as if an N stood there. By default
                         all records form one sequence.
  -t, --threads N        worker threads [one per core: @THREADS@]; the results are the
                         same for any N
  --pairs nearest|all    which recurrences count [nearest]. nearest: for every position
                         only its nearest recurrence, as keydist counts. all: every later
                         occurrence of the same key-string within D with no N between, so
                         that rhythms beyond the nearest recurrence keep their weight. all
                         costs about N x D / 4^K pair counts for N bases (more on repeats:
                         D/4^K = @PAIRS_6@ per base at K = 6 with the default D, @PAIRS_2@
                         at K = 2), counts in one thread, and cannot be combined with -o.

Periods:
  --periods              name the periods of the distance spectrum, of all key-strings
                         together and of every key-string with at least 1000 recurrences:
                         fundamentals, their harmonics and higher-order periods, found on
                         the counts detrended by a smooth fit (docs/periods.md). With --tsv
                         writes PREFIX.periods.tsv (scope, period, kind, family, strength,
                         score, recurrences) and PREFIX.power.tsv (scope, period, power:
                         the power spectrum over periods 2 to D/2); with --html lists and
                         marks them in the page.
  --memory-estimate      print the bytes of memory a run with these options needs (as a
                         scheduler should reserve) and exit: give it every option of the
                         run (K, D, threads, --shuffles, --per-record, --windows, --html,
                         --periods, --expected, --matrix cost memory); GENOME and outputs
                         are not needed, and the figure does not depend on the genome's
                         length.

Reading the genome:
  --ambiguous MODE       how sequence lines read the IUPAC ambiguity codes R Y S W K M B D
                         H V and U (either case). n (default): an ambiguity code reads as N,
                         so no key-string spans it and no distance is counted across it, and
                         U reads as T (RNA). skip: letters read exactly as keydist reads
                         them: only A, C, G, T and N are bases, every other byte (U and the
                         ambiguity codes included) is passed over, so -o reproduces
                         keydist's report of the same file.
  A text whose first character (after empty lines) is @ is FASTQ: each read is a
  record, its sequence lines the bases; multi-line records are read too (quality lines
  are counted to the sequence's length, never read as bases). Otherwise it is FASTA:
  lines that begin with > are headers; A, C, G, T and N in either case are bases; other
  bytes (blanks, digits, CR, other letters) are passed over. A UTF-8 byte-order mark at
  the start is skipped.
  A genome that is not nucleotides is refused (exit status 1, no output written): when,
  among the first 65,536 bytes of its sequence lines, more than 10% are control or
  non-ASCII bytes (binary data), or more than 10% of the letters (and at least 10) are
  other than A, C, G, T, U and N (a protein FASTA); every later 65,536 bytes are held to
  the same rule (a failure there fails the run at the end, nothing written). A genome file
  that changes while it is read (cut short, overwritten, replaced) fails the run too. A
  genome without bases is counted (all-zero outputs) with a warning on standard error.

Expected counts (see docs/expected-counts.md; one baseline per run, and a genome file, not -):
  --expected MODEL       compare with a Markov chain fitted on the genome's N-free
                         stretches: markov0, markov1 or markov2 (its order). Adds
                         expected, ratio and z to PREFIX.totals.tsv and expected, ratio,
                         p_value and q_value to PREFIX.recurrences.tsv, and baselines
                         to the HTML report
  --rate RATE            with --expected, how often each key-string is taken to recur:
                         observed (the default: at the rate it occurs in the genome, the
                         chain shaping its overlaps and spacing, so only a spacing can
                         stand out, not a key-string merely more common than the chain
                         predicts) or chain (at the chain's own rate) [observed]
  --shuffles R           compare with R shuffled copies of the genome, each counted like
                         the genome (1 to @MAX_R@; about R times the run time); the same
                         columns, with empirical p-values (b + 1) / (R + 1)
  --shuffle-preserve K   the shuffle keeps the count of every K-let: 1, 2 or 3 [2]
  --shuffle-window L     bases per shuffled window, 2 to 100000000 [10000]; nothing moves
                         across a window's end, an N or a record start
  --seed S               seed of the shuffles; the same seed gives the same output [1]

Along the genome:
  --per-record           count every FASTA record apart (as --split-records) and give every
                         --tsv table a first column, record (the header's first word): one
                         block of rows per record, written as each record ends (totals up to
                         the last distance the record reaches, its length - K). With
                         --expected, each record's expected counts come from its own
                         composition; with --periods, each record's periods (not with
                         --shuffles)
  --windows L            recurrence spectra of windows of L bases along every record (0-based,
                         half-open, as in BED; the last window of a record ends with it): each
                         counts the key-strings that begin in the window, whose recurrence
                         may lie past its end, and its periods are called. With --tsv:
                         PREFIX.windows.tsv (record, start, end, bases, recurrences and the
                         three leading periods with kind and strength), PREFIX.period.bedgraph
                         (the leading period of every window that has one), the same track as
                         bigWig in PREFIX.period.bw (its chromosomes the records with
                         intervals, with their lengths) and PREFIX.arrays.bed (as --arrays).
                         With --html: a map of every record, windows by distance (against the
                         expected counts with --expected or --shuffles), with the arrays.
                         Windows never span records.
  --step S               a window every S bases [L]; S must divide L
  --arrays               tandem arrays to the base, with --tsv: PREFIX.arrays.bed, one row per
                         array of units of 1 to D bases with 1.8 copies or more and a score of
                         50 or more (2 per base of the first copy and per later base equal to
                         the base one copy before, -3 per other base): record, start, end
                         (0-based, half-open, the first copy's first base to the last copy's
                         last), period, score (at most 1000), strand (.), length, copies,
                         identity (percent of bases equal to the base one copy before),
                         consensus (the unit's majority bases from the start) and
                         higher_order (the period of a higher-order repeat of the unit, or .).
                         Arrays never span records. Also written with --windows

Messages:
  --progress             progress lines on standard error even when it is not a terminal
                         (on a terminal they are shown anyway)
  -q, --quiet            no progress lines and no closing summary line
  -h, --help             show this help on standard output and exit
  --version              show the version and exit

Every output is written to a temporary file beside its target and renamed into place only
once it is complete, so a failed or interrupted run (a signal, a broken pipe) leaves no
truncated file that looks finished and leaves an earlier file of the same name as it was.
Standard output (-), devices and pipes are written directly. Outputs are compared by the file
they name, whatever the spelling or link: an output that is the genome (standard output
included) is refused, and so are two outputs that are one file (a device excepted).

Numbers are decimal (leading zeros allowed: 010 is ten); every option is given once.

A K and D whose tables would not fit in memory (physical memory, or a lower ulimit or
control-group limit) are refused before anything is read, with the size they need.

Unless -q is given, the run ends with one line on standard error: bases read, N bases,
records, K, wall time, CPU time and peak memory.

Exit status:
  0  success
  1  the genome or an output could not be read or written, or the genome is not
     nucleotides or not valid FASTQ; the message names the file
  2  usage error: unknown option, value out of range, option given twice, no output asked
     for, two outputs that are one file; also a K and D whose tables would not fit in memory

Examples:
  keydist-batch -k 6 -o genome.report genome.fa.gz
  keydist-batch -k 2 --max-distance 500 --split-records --tsv dinucleotides genome.fa
  zcat chr*.fa.gz | keydist-batch -q --tsv all_chromosomes --html all_chromosomes.html -
  keydist-batch --windows 10000 --tsv chm13 --html chm13.html chm13.fa.gz
  keydist-batch -t 2 --windows 10000 --compress --tsv chm13 chm13.fa.gz
  tabix chm13.arrays.bed.gz chr1:1-1000000
  python3 -c 'import pyBigWig; print(pyBigWig.open("chm13.period.bw").intervals("chr1"))'
  keydist-batch -q -k 2 --tsv tables/ --multiqc tables/ genomes/*.fa.gz
  keydist-batch -q --tsv - genome.fa | sort -k2,2nr | head
)";

}  // namespace

// Fills the template afresh at each call. The values put in are numbers and sizes without an @, so
// the replacements cannot disturb each other and their order is free. The thread count is looked
// up on the machine that runs it, so the text can differ between machines.
std::string batch_help_text() {
    std::string text = help_template;
    replace_all(text, "@MIN_K@", std::to_string(batch_min_key_length));
    replace_all(text, "@MAX_K@", std::to_string(batch_max_key_length));
    replace_all(text, "@DEFAULT_K@", std::to_string(batch_default_key_length));
    replace_all(text, "@MAX_D@", std::to_string(batch_max_max_distance));
    replace_all(text, "@DEFAULT_D@", std::to_string(default_max_distance));
    replace_all(text, "@THREADS@", std::to_string(default_thread_count()));
    // Expected pairs per base, D / 4^K, for the two key lengths that the text quotes; the list
    // must match the @PAIRS_...@ words in the template. With D = 3999, K = 2 gives 3999 / 16 =
    // 249.9, printed as 250, and K = 6 gives 3999 / 4096, printed as 0.976.
    for (const int k : {2, 6}) {
        char pairs[32];
        std::snprintf(
            pairs, sizeof pairs, "%.3g",
            static_cast<double>(default_max_distance) / static_cast<double>(key_count_for(k)));
        replace_all(text, "@PAIRS_" + std::to_string(k) + "@", pairs);
    }
    // Taken from the cell type itself, so the formula in the help follows a change of the table's
    // cells.
    replace_all(text, "@CELL@", std::to_string(sizeof(table_cell)));
    replace_all(text, "@MAX_R@", std::to_string(max_shuffle_copies));
    replace_all(text, "@RECORDS@", std::to_string(default_record_list_limit));
    // The list must match the @SIZE_...@ words in the template: a key length missing here would
    // leave its word in the printed help.
    for (const int k : {6, 7, 8}) {
        replace_all(text, "@SIZE_" + std::to_string(k) + "@",
                    decimal_size(recurrence_table_bytes(k, default_max_distance)));
    }
    return text;
}

// The endings of the tables are fixed in these small functions, which planned_outputs calls, so a
// name is changed in one place. They append to the prefix as given: a prefix that is still a
// folder, "out/", would give "out/.totals.tsv", which is why batch_genome_options has to come
// first.
std::string tsv_totals_path(const std::string& prefix) { return prefix + ".totals.tsv"; }
std::string tsv_recurrences_path(const std::string& prefix) { return prefix + ".recurrences.tsv"; }
std::string tsv_periods_path(const std::string& prefix) { return prefix + ".periods.tsv"; }
std::string tsv_power_path(const std::string& prefix) { return prefix + ".power.tsv"; }

// The same name may also be typed by the user as --summary; planned_outputs compares the two so
// that the file is listed once.
std::string tsv_summary_path(const std::string& prefix) { return prefix + ".summary.json"; }
std::string multiqc_spectrum_path(const std::string& prefix) {
    return prefix + "_keydist_spectrum_mqc.json";
}
std::string multiqc_general_stats_path(const std::string& prefix) {
    return prefix + "_keydist_stats_mqc.json";
}
std::string multiqc_periods_path(const std::string& prefix) {
    return prefix + "_keydist_periods_mqc.json";
}
// Takes what follows the last slash. Without a slash find_last_of returns npos, and npos + 1 wraps
// to 0, so the whole prefix is the name. "out/ecoli" gives "ecoli", and a prefix that ends in a
// slash gives an empty name, which run_options_error refuses.
std::string multiqc_sample_name(const std::string& prefix) {
    return prefix.substr(prefix.find_last_of('/') + 1);
}
std::string tsv_windows_path(const std::string& prefix) { return prefix + ".windows.tsv"; }
std::string period_bedgraph_path(const std::string& prefix) { return prefix + ".period.bedgraph"; }
std::string arrays_bed_path(const std::string& prefix) { return prefix + ".arrays.bed"; }
std::string period_bigwig_path(const std::string& prefix) { return prefix + ".period.bw"; }

namespace {

// Only the characters of the text are lowered, so the ending must be passed in lower case: ".gz"
// matches "A.GZ", but an ending ".GZ" would match nothing.
bool ends_with_ignoring_case(const std::string& text, const std::string& ending) {
    // Must come first: the iterator arithmetic below would otherwise step before the start of a
    // text shorter than the ending.
    if (text.size() < ending.size()) return false;
    // The cast to unsigned char matters for names with bytes above 127, since std::tolower is
    // undefined for negative values other than EOF.
    return std::equal(
        ending.begin(), ending.end(), text.end() - static_cast<long>(ending.size()),
        [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

// Removes the first of `endings` that `name` ends with, unless nothing would be left.
void strip_ending(std::string& name, std::initializer_list<const char*> endings) {
    for (const char* ending : endings) {
        // The dot belongs to the comparison, so "x.bgz" is not cut by "gz" and the order of the
        // list does not affect the result.
        const std::string dotted = std::string(".") + ending;
        // Strictly longer, so a file called just ".gz" keeps its name instead of ending up with
        // none.
        if (name.size() > dotted.size() && ends_with_ignoring_case(name, dotted)) {
            name.resize(name.size() - dotted.size());
            // One ending at most is removed for each call: "x.gz.gz" becomes "x.gz".
            return;
        }
    }
}

}  // namespace

// Decides by spelling alone, without asking the file system: "out/", ".", ".." and "a/.." name
// folders, while "out" does not, even if a folder of that name exists. The empty path, an output
// not asked for, and "-" are not folders.
bool names_folder(const std::string& path) {
    const std::string last = path.substr(path.find_last_of('/') + 1);
    return !path.empty() && (last.empty() || last == "." || last == "..");
}

// The name under which a genome's files appear in an output folder. Different genomes can share
// one, as "a/x.fa" and "b/x.fq.gz" both give "x"; check_genome_names refuses such a pair in one
// run.
std::string genome_output_name(const std::string& genome) {
    if (genome == "-") return "stdin";
    std::string name = genome.substr(genome.find_last_of('/') + 1);
    // A path without a usable last part, such as "data/" or "..", would otherwise give an empty
    // name or one that leads to another folder.
    if (name.empty() || name == "." || name == "..") return "genome";
    // The compression ending has to go first, because it hides the format: "ecoli.fa.gz" becomes
    // "ecoli.fa" here and "ecoli" on the next line. Endings not listed stay, so "chr1.v2.fa" gives
    // "chr1.v2" and "notes.txt" keeps its name.
    strip_ending(name, {"gz", "bgz", "bgzf", "xz", "bz2", "zst", "zstd"});
    strip_ending(name, {"fasta", "fa", "fna", "ffn", "frn", "fas", "fsa", "fastq", "fq"});
    return name;
}

// Gives the options of one genome's run as a copy. The caller's options keep their folders, so
// each genome starts from the same paths and not from those placed for the genome before. The
// copied list of genomes stays whole; only genome says which one is meant.
batch_options batch_genome_options(const batch_options& options, const std::string& genome) {
    batch_options run = options;
    run.genome = genome;
    const std::string name = genome_output_name(genome);
    // Changes a path in place, and only if it names a folder; file names, "-" and outputs not
    // asked for pass through untouched.
    const auto place = [&name](std::string& path, const char* ending) {
        if (!names_folder(path)) return;
        // A folder written as "." or ".." has no slash at its end and gets one: "." becomes
        // "./ecoli.html". The path is not empty here, since names_folder is false for an empty
        // one, so back() is valid.
        path += (path.back() == '/' ? "" : "/") + name + ending;
    };
    place(run.report_path, ".report.txt");
    // No ending, because this is a prefix and not a file: planned_outputs later makes "out/ecoli"
    // into "out/ecoli.totals.tsv" and the others. The same holds for the MultiQC prefix below.
    place(run.tsv_prefix, "");
    place(run.html_path, ".html");
    place(run.summary_path, ".summary.json");
    place(run.multiqc_prefix, "");
    place(run.matrix_path, ".h5");
    return run;
}

// Lists the outputs that --compress applies to, which are the tab-separated tables and the BED and
// bedGraph tracks. A new kind of output falls to the default and stays uncompressed until it is
// added here.
bool compressible_output(output_kind kind) {
    switch (kind) {
        case output_kind::totals_tsv:
        case output_kind::recurrences_tsv:
        case output_kind::periods_tsv:
        case output_kind::power_tsv:
        case output_kind::windows_tsv:
        case output_kind::period_bedgraph:
        case output_kind::arrays_bed:
            return true;
        default:
            return false;
    }
}

namespace {

// With --compress the tables get .gz, the BED and bedGraph also their tabix index.
void add_compressed_names(std::vector<output_target>& outputs) {
    // A second list is built because the index files are inserted right behind their tables, which
    // would invalidate the iterators of the list being walked.
    std::vector<output_target> named;
    for (output_target target : outputs) {
        // Standard output keeps the name "-": with .gz added it would turn into a file called
        // "-.gz". The remaining outputs are copied over unchanged and in order.
        if (!compressible_output(target.kind) || target.path == "-") {
            named.push_back(target);
            continue;
        }
        target.path += ".gz";
        named.push_back(target);
        // The path already carries its .gz here, so the index becomes
        // "PREFIX.period.bedgraph.gz.tbi", the name under which tabix looks for it beside the
        // data.
        if (target.kind == output_kind::period_bedgraph)
            named.push_back({output_kind::period_bedgraph_index, target.path + ".tbi"});
        if (target.kind == output_kind::arrays_bed)
            named.push_back({output_kind::arrays_bed_index, target.path + ".tbi"});
    }
    outputs = std::move(named);
}

}  // namespace

// The one list of what a run writes; the check for a closed standard output in main and
// run_options_error both read it. It expects paths that batch_genome_options has already placed. A
// new output has to be added here to be seen by those checks.
std::vector<output_target> planned_outputs(const batch_options& options) {
    std::vector<output_target> outputs;
    if (!options.report_path.empty()) outputs.push_back({output_kind::report, options.report_path});
    if (options.tsv_prefix == "-") {
        // The totals table alone, for a pipe.
        outputs.push_back({output_kind::totals_tsv, "-"});
    } else if (!options.tsv_prefix.empty()) {
        // The totals and recurrences come with any prefix; the tables after them depend on
        // --periods, --windows and --arrays. None of these is planned for "--tsv -", which is why
        // run_options_error refuses such options when nothing else could take their results.
        outputs.push_back({output_kind::totals_tsv, tsv_totals_path(options.tsv_prefix)});
        outputs.push_back({output_kind::recurrences_tsv, tsv_recurrences_path(options.tsv_prefix)});
        if (options.periods) {
            outputs.push_back({output_kind::periods_tsv, tsv_periods_path(options.tsv_prefix)});
            outputs.push_back({output_kind::power_tsv, tsv_power_path(options.tsv_prefix)});
        }
        if (options.windows > 0) {
            outputs.push_back({output_kind::windows_tsv, tsv_windows_path(options.tsv_prefix)});
            outputs.push_back(
                {output_kind::period_bedgraph, period_bedgraph_path(options.tsv_prefix)});
            outputs.push_back({output_kind::period_bigwig, period_bigwig_path(options.tsv_prefix)});
        }
        // Windows bring the arrays with them, so the file is listed once whether one or both
        // options are given.
        if (options.windows > 0 || options.arrays)
            outputs.push_back({output_kind::arrays_bed, arrays_bed_path(options.tsv_prefix)});
    }
    if (!options.html_path.empty()) outputs.push_back({output_kind::html, options.html_path});
    if (!options.matrix_path.empty()) outputs.push_back({output_kind::matrix, options.matrix_path});
    if (!options.multiqc_prefix.empty()) {
        const std::string& prefix = options.multiqc_prefix;
        outputs.push_back({output_kind::multiqc_spectrum, multiqc_spectrum_path(prefix)});
        outputs.push_back({output_kind::multiqc_general_stats, multiqc_general_stats_path(prefix)});
        if (options.periods) {
            outputs.push_back({output_kind::multiqc_periods, multiqc_periods_path(prefix)});
        }
    }
    if (!options.summary_path.empty())
        outputs.push_back({output_kind::summary, options.summary_path});
    // Every --tsv prefix gets a summary beside its tables, unless --summary already names that
    // very path, which would list one file twice. The comparison is of text: "./a.summary.json"
    // and "a.summary.json" count as different here. With a different --summary path, both files
    // are written.
    if (!options.tsv_prefix.empty() && options.tsv_prefix != "-" &&
        tsv_summary_path(options.tsv_prefix) != options.summary_path) {
        outputs.push_back({output_kind::summary, tsv_summary_path(options.tsv_prefix)});
    }
    // Comes last because it rewrites the finished list; an output added after it would miss its
    // .gz and its index.
    if (options.compress) add_compressed_names(outputs);
    return outputs;
}

// Writes the options out again from their parsed values, in a fixed order and whatever the order
// or spelling typed. Defaults that shape the counts are spelled out, and a prefix typed as "x.gz"
// shows up as "--tsv x --compress". The thread count is the caller's, not options.threads. The
// genome, --quiet and --progress are left out. A new option that affects results needs a line
// here.
std::string batch_options_line(const batch_options& options, int threads) {
    std::string line = "-k " + std::to_string(options.key_length) + " --max-distance " +
                       std::to_string(options.max_distance) + " -t " + std::to_string(threads);
    if (options.split_records) line += " --split-records";
    if (options.ambiguous_skip) line += " --ambiguous skip";
    if (options.per_record) line += " --per-record";
    if (options.arrays) line += " --arrays";
    if (options.windows > 0) {
        // The parser accepts no step below 1, so 0 means that none was given and the windows lie
        // end to end: --windows 10000 alone is written as "--windows 10000 --step 10000".
        line += " --windows " + std::to_string(options.windows) + " --step " +
                std::to_string(options.step > 0 ? options.step : options.windows);
    }
    if (!options.report_path.empty()) line += " -o " + options.report_path;
    if (!options.tsv_prefix.empty()) line += " --tsv " + options.tsv_prefix;
    if (options.compress) line += " --compress";
    if (!options.html_path.empty()) line += " --html " + options.html_path;
    if (!options.matrix_path.empty()) line += " --matrix " + options.matrix_path;
    if (options.all_pairs) line += " --pairs all";
    if (options.periods) line += " --periods";
    if (!options.expected_model.empty()) {
        // The rate is written even if it was left at its default, so the line says which one was
        // used. The settings of the shuffles below are treated likewise.
        line += " --expected " + options.expected_model + " --rate " + options.expected_rate;
    }
    if (options.shuffles > 0) {
        line += " --shuffles " + std::to_string(options.shuffles) + " --shuffle-preserve " +
                std::to_string(options.shuffle_preserve) + " --shuffle-window " +
                std::to_string(options.shuffle_window) + " --seed " + std::to_string(options.seed);
    }
    if (!options.summary_path.empty()) line += " --summary " + options.summary_path;
    if (!options.multiqc_prefix.empty()) line += " --multiqc " + options.multiqc_prefix;
    return line;
}

namespace {

// What makes the options of one genome's run impossible, or "" when they are consistent.
std::string run_options_error(const batch_options& options) {
    // The tests run in this order and the first that fails gives the message. They expect the
    // options of one genome with its folders already replaced, as batch_genome_options returns
    // them.
    if (options.all_pairs && !options.report_path.empty()) {
        return "the report (-o) is defined on nearest recurrences; it cannot be written with "
               "--pairs all (use --tsv or --html)";
    }
    // A prefix of "-" passes this test, as it is not empty; the later test on "--tsv -" deals with
    // it. The test on --windows further down leaves the same gap to it.
    if (options.periods && options.tsv_prefix.empty() && options.html_path.empty()) {
        return "--periods writes into the --tsv tables and the --html page; give one of them";
    }
    if (options.report_path.empty() && options.tsv_prefix.empty() && options.html_path.empty() &&
        options.summary_path.empty() && options.multiqc_prefix.empty() &&
        options.matrix_path.empty()) {
        return "no output asked for: give at least one of -o, --tsv, --html, --matrix, --summary "
               "and --multiqc";
    }
    if (options.matrix_path == "-") {
        return "--matrix writes an HDF5 file, which cannot be written to standard output (-); "
               "give it a file name";
    }
    // The report has a fixed range of distances, so any other D is refused, a larger one as well
    // as a smaller one.
    if (!options.report_path.empty() && options.max_distance != default_max_distance) {
        return "the report (-o) covers distances 0 to " + std::to_string(default_max_distance) +
               "; it cannot be written with --max-distance " +
               std::to_string(options.max_distance) + " (use --tsv or --html)";
    }
    // Both baselines open the genome by name and read it apart from the count, which standard
    // input does not allow. Plain --periods is not refused: its short-distance baseline is left
    // out when the genome is "-". The parser lets only one of --expected and --shuffles through,
    // so the message can name the right one.
    if (options.genome == "-" && (!options.expected_model.empty() || options.shuffles > 0)) {
        return std::string(options.shuffles > 0 ? "--shuffles" : "--expected") +
               " reads the genome more than once and needs a file, not -";
    }
    if ((options.per_record || options.windows > 0 || options.arrays) && options.all_pairs) {
        return "--per-record, --windows and --arrays count nearest recurrences; they cannot be "
               "combined with --pairs all";
    }
    if (options.per_record && options.shuffles > 0) {
        return "--per-record cannot be combined with --shuffles: each record's shuffled copies "
               "would have to be counted as the record ends, R more tables at once; use "
               "--expected for a baseline per record, or --shuffles on each record apart";
    }
    if (options.windows > 0 && options.tsv_prefix.empty() && options.html_path.empty()) {
        return "--windows writes its tables with --tsv and its map with --html; give either";
    }
    if (options.compress && options.tsv_prefix.empty()) {
        return "--compress writes the --tsv tables compressed; give --tsv PREFIX";
    }
    if (options.arrays && options.tsv_prefix.empty()) {
        return "--arrays writes PREFIX.arrays.bed with --tsv; give --tsv PREFIX";
    }
    if (options.arrays && options.tsv_prefix == "-") {
        return "--tsv - writes the totals table alone; --arrays needs a --tsv prefix for "
               "PREFIX.arrays.bed";
    }
    // With L = 10000 a step of 2500 passes, as the remainder is 0, and 3000 is refused, as it
    // leaves 1000. A step of 0 was not given and is skipped, which also keeps the remainder from
    // dividing by zero.
    if (options.windows > 0 && options.step > 0 &&
        (options.step > options.windows || options.windows % options.step != 0)) {
        return "--step " + std::to_string(options.step) + " must divide --windows " +
               std::to_string(options.windows);
    }
    // Standard output takes the totals alone, so results of --periods or --windows would have
    // nowhere to go. With --html they go into the page, and the combination is accepted.
    if (options.tsv_prefix == "-" && options.html_path.empty() &&
        (options.periods || options.windows > 0)) {
        return std::string("--tsv - writes the totals table alone; ") +
               (options.periods ? "--periods" : "--windows") +
               " needs a --tsv prefix for its tables, or --html";
    }
    // MultiQC output is several files made from one prefix, so "-" cannot stand for it, and the
    // part after the last slash must not be empty because it names the sample.
    if (!options.multiqc_prefix.empty() &&
        (options.multiqc_prefix == "-" || multiqc_sample_name(options.multiqc_prefix).empty())) {
        return "--multiqc needs a file name prefix that ends in the sample name, not '" +
               options.multiqc_prefix + "'";
    }
    // Outputs that are one file by other names (or the same name) are refused when the run
    // starts, by what the names lead to; standard output takes one.
    int to_standard_output = 0;
    // Counts over the planned files and not over the options, so it sees just what would be
    // written. Each comparison adds 0 or 1: "--tsv - --html -" comes to 2 and is refused.
    for (const output_target& target : planned_outputs(options)) {
        to_standard_output += target.path == "-";
    }
    if (to_standard_output > 1) {
        return "only one output can go to standard output (-)";
    }
    return "";
}

// --tsv PREFIX.gz is --compress --tsv PREFIX: the tables are PREFIX.totals.tsv.gz and so on.
void take_compressed_prefix(batch_options& options) {
    // A reference, so the assignment below changes the options themselves.
    std::string& prefix = options.tsv_prefix;
    // The ending is matched in either case, so "run.GZ" asks for compression as well.
    if (names_folder(prefix) || !ends_with_ignoring_case(prefix, ".gz")) return;
    // 3 is the length of ".gz".
    const std::string rest = prefix.substr(0, prefix.size() - 3);
    // Without this, "out/.gz" would turn into the folder "out/" and the tables would take the
    // genome's name instead.
    if (rest.empty() || rest.back() == '/') return;  // a name that is all ending
    prefix = rest;
    options.compress = true;
}

// With several genomes every output must be a folder, and no two genomes may share a name in
// it: the second would replace the first's outputs.
bool check_genome_names(const batch_options& options, std::string& text) {
    // A single genome may write to plain file names and to standard output, so neither rule
    // applies to it.
    if (options.genomes.size() < 2) return true;
    // Pairs each option, as the message spells it, with its path. An output option added to
    // batch_genome_options belongs here as well; otherwise several genomes could be given one file
    // name for it, and each would replace the file of the one before.
    const std::pair<const char*, const std::string*> outputs[] = {
        {"-o", &options.report_path},           {"--tsv", &options.tsv_prefix},
        {"--html", &options.html_path},         {"--summary", &options.summary_path},
        {"--multiqc", &options.multiqc_prefix}, {"--matrix", &options.matrix_path},
    };
    for (const auto& [option, path] : outputs) {
        if (path->empty() || names_folder(*path)) continue;
        // The advice is made from what was typed: "--tsv out" is answered with "give --tsv out/
        // instead of out". For "-" a slash would make no sensible name, so the words "a folder"
        // stand there.
        text =
            "with several genomes every output names a folder, in which each genome's files "
            "take its name: give " +
            std::string(option) + " " + (*path == "-" ? "a folder" : *path + "/") + " instead of " +
            *path;
        return false;
    }
    // Maps each output name to the first genome that took it, so that the message can name both
    // genomes of a clash.
    std::map<std::string, std::string> genome_by_name;
    for (const std::string& genome : options.genomes) {
        // emplace leaves an existing entry alone and returns it, so at points to the earlier
        // genome when added is false. The same genome listed twice is a clash too.
        const auto [at, added] = genome_by_name.emplace(genome_output_name(genome), genome);
        if (added) continue;
        text = "the genomes '" + at->second + "' and '" + genome +
               "' would both write outputs named '" + at->first +
               "'; rename one, or run them apart";
        return false;
    }
    return true;
}

}  // namespace

// Returns what main should do next. For show_text, text is what goes to standard output; for
// usage_error it is the message, without the program's name. For run, options holds the values
// with any output folders not yet replaced, so each genome's run still needs batch_genome_options.
// After an error, options may be partly filled and should not be used.
batch_parse_result parse_batch_options(int argc, const char* const* argv, batch_options& options,
                                       std::string& text) {
    CLI::App app{"", "keydist-batch"};
    app.set_help_flag("-h,--help");
    app.set_version_flag("--version", std::string("keydist-batch ") + KEYDIST_VERSION);
    // Must stand before the options are added, as each takes over the defaults in force when it is
    // created. CLI11 would by itself reject a repeated option while parsing; taking the last value
    // lets the parse finish, and check_given_once then refuses the repeat in its own words.
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    const CLI::Validator decimal(decimal_number, "");
    // The transform runs first and the range check sees its result, so "010" is checked and stored
    // as 10. The numeric options below follow the same pattern.
    app.add_option("-k,--key-length", options.key_length)
        ->transform(decimal)
        ->check(CLI::Range(batch_min_key_length, batch_max_key_length));
    app.add_option("-o,--report", options.report_path);
    app.add_option("--tsv", options.tsv_prefix);
    app.add_option("--html", options.html_path);
    app.add_option("--matrix", options.matrix_path);
    app.add_option("--max-distance", options.max_distance)
        ->transform(decimal)
        ->check(CLI::Range(std::int32_t{1}, batch_max_max_distance));
    app.add_flag("--split-records", options.split_records);
    app.add_option("-t,--threads", options.threads)->transform(decimal)->check(CLI::Range(1, 4096));
    // The pointer is kept so that --quiet can exclude this flag: giving both is a usage error,
    // whichever comes first.
    CLI::Option* progress = app.add_flag("--progress", options.progress);
    app.add_flag("-q,--quiet", options.quiet)->excludes(progress);
    // Reading the genome.
    app.add_option_function<std::string>(
           "--ambiguous",
           [&options](const std::string& mode) { options.ambiguous_skip = mode == "skip"; })
        ->check(CLI::IsMember({"n", "skip"}));
    // Periods and pair counting.
    std::string pairs = "nearest";
    // Read into a local string and turned into options.all_pairs after parsing, so the string must
    // outlive the call to parse.
    app.add_option("--pairs", pairs)->check(CLI::IsMember({"nearest", "all"}));
    app.add_flag("--periods", options.periods);
    // The names allowed here are the ones parse_markov_model is later given to read; a new model
    // has to be known in both places.
    CLI::Option* expected = app.add_option("--expected", options.expected_model)
                                ->check(CLI::IsMember({"markov0", "markov1", "markov2"}));
    // needs makes --rate without --expected an error instead of a setting that does nothing. The
    // shuffle settings and --step are tied to their main options in the same way.
    app.add_option("--rate", options.expected_rate)
        ->check(CLI::IsMember({"observed", "chain"}))
        ->needs(expected);
    // Excluding --expected leaves at most one baseline for each run, which the later stages and
    // messages build on.
    CLI::Option* shuffles = app.add_option("--shuffles", options.shuffles)
                                ->transform(decimal)
                                ->check(CLI::Range(1, max_shuffle_copies))
                                ->excludes(expected);
    app.add_option("--shuffle-preserve", options.shuffle_preserve)
        ->transform(decimal)
        ->check(CLI::Range(1, 3))
        ->needs(shuffles);
    app.add_option("--shuffle-window", options.shuffle_window)
        ->transform(decimal)
        ->check(CLI::Range(std::int32_t{2}, std::int32_t{100000000}))
        ->needs(shuffles);
    app.add_option("--seed", options.seed)->transform(decimal)->needs(shuffles);
    app.add_option("--summary", options.summary_path);
    app.add_option("--multiqc", options.multiqc_prefix);
    app.add_flag("--memory-estimate", options.memory_estimate);
    // Keeps the command line as typed, program name included, apart from the parsed values. It is
    // stored before parsing, which changes some of the values.
    options.arguments.assign(argv, argv + argc);
    app.add_flag("--per-record", options.per_record);
    CLI::Option* windows = app.add_option("--windows", options.windows)
                               ->transform(decimal)
                               ->check(CLI::Range(std::int64_t{1}, std::int64_t{1} << 40));
    app.add_option("--step", options.step)
        ->transform(decimal)
        ->check(CLI::Range(std::int64_t{1}, std::int64_t{1} << 40))
        ->needs(windows);
    app.add_flag("--arrays", options.arrays);
    app.add_flag("--compress", options.compress);
    // Not marked as required, because --memory-estimate works without a genome; for other runs its
    // absence is reported after the parse.
    app.add_option("GENOME", options.genomes);

    try {
        // CLI11 answers --help and --version with exceptions as well. Both derive from ParseError,
        // so their handlers must stay ahead of the general one, or asking for help would end as a
        // usage error.
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        // Returns this program's own text in place of the help that CLI11 would generate; the
        // options are therefore added without descriptions.
        text = batch_help_text();
        return batch_parse_result::show_text;
    } catch (const CLI::CallForVersion& version) {
        text = std::string(version.what()) + "\n";
        return batch_parse_result::show_text;
    } catch (const CLI::ParseError& failure) {
        text = failure.what();
        return batch_parse_result::usage_error;
    }
    // Runs only after a complete parse, so --help still shows the help when another option was
    // given twice.
    if (!check_given_once(app, text)) return batch_parse_result::usage_error;
    // Has to precede every use of the prefix: the genome checks, the placing in folders and the
    // planned names all rely on the prefix without its .gz and on compress being set.
    take_compressed_prefix(options);

    options.all_pairs = pairs == "all";  // the estimate counts it too
    // An estimate ends here, ahead of the rules on outputs and genomes, since it writes no results
    // and may have no genome. options.genome is set only if one was named.
    if (options.memory_estimate) {
        if (!options.genomes.empty()) options.genome = options.genomes.front();
        return batch_parse_result::run;
    }
    if (options.genomes.empty()) {
        text = "GENOME is required";
        return batch_parse_result::usage_error;
    }
    // Comes before the loop below, whose checks look at one genome at a time and cannot see two of
    // them writing to the same name.
    if (!check_genome_names(options, text)) return batch_parse_result::usage_error;
    // Just a starting value; main sets the genome anew for each run.
    options.genome = options.genomes.front();
    // Checks all genomes before the first is counted, so a conflict on the last one does not
    // surface after hours of work. The result can differ between genomes, as "-" rules out the
    // baselines. The placed copy is dropped after the check, and main makes its own.
    for (const std::string& genome : options.genomes) {
        text = run_options_error(batch_genome_options(options, genome));
        if (!text.empty()) return batch_parse_result::usage_error;
    }
    // text is empty here, because the last check returned no message.
    return batch_parse_result::run;
}

}  // namespace keydist
