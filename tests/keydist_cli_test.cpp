// The console program end to end: the built keydist run with answers on its standard input.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "support/console_prompts.h"
#include "support/gzip_bytes.h"
#include "support/interrupted_run.h"
#include "support/run_process.h"
#include "support/sanitizer.h"
#include "support/temp_folder.h"

namespace keydist {
namespace {

// Short names let an expected console text be written as a sum: G + R + repeat(K, 4) is the two
// file prompts followed by four key length prompts.
const std::string& G = prompt_genome;
const std::string& R = prompt_report;
const std::string& K = prompt_key_length;

// Relative names in the answers resolve inside the given folder, which is set on this function's
// own copy of the options. The checks are EXPECT_ ones because ASSERT_ cannot be used in a
// function that returns a value. The exit status is left to the caller, since several tests expect
// 1.
process_result run_keydist(const std::string& input, const std::string& folder,
                           process_options options = {}) {
    options.working_directory = folder;
    process_result result = run_process(KEYDIST_BINARY, input, options);
    EXPECT_EQ(result.failure, "");
    EXPECT_FALSE(result.timed_out) << "keydist did not end; stdout so far: " << result.out;
    EXPECT_EQ(result.term_signal, 0) << result.err;
    return result;
}

// A small genome with recurrences at many distances, some N and two records.
std::string small_genome() {
    // The C++ standard fixes the sequence of mt19937 for a given seed, and taking it modulo 8
    // avoids the library's distributions, whose results may differ between implementations. Each
    // run therefore gets the same bytes.
    std::mt19937 random(42);
    std::string text = ">first record\n";
    for (int line = 0; line < 40; ++line) {
        for (int i = 0; i < 60; ++i) text.push_back("ACGTacgt"[random() % 8]);
        text += line == 20 ? "NNNN\n>second record\n" : "\n";
    }
    return text;
}

std::string lambda_genome() {
    std::string text;
    // A failed read is only recorded as a failure here, and the caller still gets the text back. A
    // test that depends on the content has to check it before going on.
    EXPECT_TRUE(
        read_file_bytes(std::string(KEYDIST_SOURCE_DIR) + "/examples/lambda_virus.fa", text));
    return text;
}

// A text with n line feeds gives n + 1 entries: "a\nb\n" becomes "a", "b" and an empty string.
// Callers that check the size have to count that last entry.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t begin = 0;
    // The condition both finds the next line feed and ends the loop when there is none, leaving
    // begin at the start of the remainder.
    for (std::size_t end; (end = text.find('\n', begin)) != std::string::npos; begin = end + 1) {
        lines.push_back(text.substr(begin, end - begin));
    }
    lines.push_back(text.substr(begin));  // after the last line feed: empty in a whole report
    return lines;
}

// The checks of a report that belong to the run rather than to the report's contents.
void expect_complete_report(const std::string& path, int key_count) {
    std::string report;
    // A failed ASSERT_ leaves only this helper. The calling test carries on, with the failure
    // recorded.
    ASSERT_TRUE(read_file_bytes(path, report)) << path << " was not written";
    // This has to come before front() and back(), which are undefined on an empty string.
    ASSERT_FALSE(report.empty());
    EXPECT_EQ(report.front(), '\n');
    EXPECT_EQ(report.back(), '\n');
    // The report has a fixed 4436 line feeds plus one for each possible key. K = 3 has 4 * 4 * 4 =
    // 64 keys, so 4500 are expected; K = 4 has 256, so 4692.
    EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 4436 + key_count);
    EXPECT_EQ(report.find('\r'), std::string::npos);
}

// Every name in the folder with its bytes (folders and links marked as such).
std::map<std::string, std::string> snapshot(const std::string& folder) {
    // Two snapshots are equal only if the names, the kinds of entry and the bytes of the files all
    // agree, so comparing one from before a run with one from after shows created, removed and
    // changed files alike. Folders are not entered, so changes inside them do not show.
    std::map<std::string, std::string> files;
    for (const std::string& name : folder_entries(folder)) {
        const std::string path = folder + "/" + name;
        struct stat info {};
        ::lstat(path.c_str(), &info);
        std::string bytes;
        // The entry was examined with lstat, which does not follow links. With stat, a link that
        // had been replaced by a copy of its target would look unchanged.
        if (S_ISLNK(info.st_mode)) {
            bytes = "<link>";
        } else if (S_ISDIR(info.st_mode)) {
            bytes = "<folder>";
        } else {
            read_file_bytes(path, bytes);
        }
        files[name] = bytes;
    }
    return files;
}

// The answers are separated by any mix of spaces, line feeds and carriage returns, and the last
// may end without a line feed. In the third case 7 and 2 are refused and 5 is taken, which makes
// three key length prompts and 4^5 = 1024 keys.
TEST(KeydistProgram, NormalRunShowsOnlyThePromptsAndWritesTheReport) {
    const struct {
        std::string input;
        int key_prompts;
        int key_count;
    } cases[] = {
        {"genome.fa\nreport.txt\n3\n", 1, 64},
        {"genome.fa\nreport.txt\n4", 1, 256},
        {"genome.fa report.txt 7\n2\n5\n", 3, 1024},
        {"\n\ngenome.fa\r\n\r\nreport.txt\r\n6\r\n", 1, 4096},
        {"genome.fa report.txt 3 and more text that stays unread\n", 1, 64},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        // A new folder for each case keeps a report from an earlier case from passing for this
        // one's.
        temp_folder folder;
        ASSERT_TRUE(write_file_bytes(folder.file("genome.fa"), small_genome()));
        const process_result run = run_keydist(c.input, folder.path);
        EXPECT_EQ(run.out, G + R + repeat(K, c.key_prompts));
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.exit_status, 0);
        expect_complete_report(folder.file("report.txt"), c.key_count);
        // Nothing but the two files may remain, so a leftover temporary file fails here. The extra
        // parentheses keep the commas inside the braces from splitting the macro's arguments.
        EXPECT_EQ(folder_entries(folder.path),
                  (std::vector<std::string>{"genome.fa", "report.txt"}));
    }
}

TEST(KeydistProgram, EmptiesAnExistingReportAndWritesItAfresh) {
    temp_folder folder;
    ASSERT_TRUE(write_file_bytes(folder.file("genome.fa"), small_genome()));
    const std::string input = "genome.fa report.txt 4\n";
    // The first run, in a folder without a report, supplies the bytes that the second run has to
    // reproduce over the old content.
    ASSERT_EQ(run_keydist(input, folder.path).exit_status, 0);
    std::string fresh;
    ASSERT_TRUE(read_file_bytes(folder.file("report.txt"), fresh));

    // Longer than any report, so that left-over bytes would show.
    ASSERT_TRUE(write_file_bytes(folder.file("report.txt"), std::string(3 << 20, 'x') + "\r\n"));
    const process_result run = run_keydist(input, folder.path);
    EXPECT_EQ(run.exit_status, 0) << run.err;
    std::string rewritten;
    ASSERT_TRUE(read_file_bytes(folder.file("report.txt"), rewritten));
    EXPECT_EQ(rewritten.size(), fresh.size());
    // Comparing inside EXPECT_TRUE keeps a failure from printing two whole reports; the size check
    // before it gives a short first hint.
    EXPECT_TRUE(rewritten == fresh);
}

TEST(KeydistProgram, RefusesRunsItCannotDoSafely) {
    const struct {
        const char* name;
        std::string input;
        // The expected output shows how far the dialogue got. File problems appear only after all
        // three prompts, so even a missing genome gives G + R + K. With "9 x 2" three answers are
        // refused and a fourth prompt meets the end of input, hence repeat(K, 4).
        std::string console;
        std::string named;  // what the message must mention
    } cases[] = {
        {"no answer at all", "", G, "genome"},
        {"end after the genome", "genome.fa\n", G + R, "report"},
        {"end at the key length", "genome.fa old-report.txt\n", G + R + K, "key length"},
        {"end after bad key lengths", "genome.fa old-report.txt 9 x 2", G + R + repeat(K, 4),
         "key length"},
        {"missing genome", "missing.fa new-report.txt 3\n", G + R + K, "missing.fa"},
        {"missing genome, report exists", "missing.fa old-report.txt 3\n", G + R + K, "missing.fa"},
        {"genome is a folder", "folder old-report.txt 3\n", G + R + K, "folder"},
        {"report in a missing folder", "genome.fa nowhere/report.txt 3\n", G + R + K,
         "nowhere/report.txt"},
        {"report is a folder", "genome.fa folder 3\n", G + R + K, "folder"},
        {"same name", "genome.fa genome.fa 3\n", G + R + K, "genome.fa"},
        {"same file, other spelling", "genome.fa ./genome.fa 3\n", G + R + K, "./genome.fa"},
        {"report is a symbolic link to the genome", "genome.fa soft-link.fa 3\n", G + R + K,
         "soft-link.fa"},
        {"genome is a symbolic link to the report", "soft-link.fa genome.fa 3\n", G + R + K,
         "genome.fa"},
        {"report is a hard link to the genome", "genome.fa hard-link.fa 3\n", G + R + K,
         "hard-link.fa"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        temp_folder folder;
        ASSERT_TRUE(write_file_bytes(folder.file("genome.fa"), small_genome()));
        ASSERT_TRUE(write_file_bytes(folder.file("old-report.txt"), "an earlier report\n"));
        ASSERT_EQ(::mkdir(folder.file("folder").c_str(), 0755), 0);
        // The target is relative to the folder that holds the link, so it names the genome beside
        // it.
        ASSERT_EQ(::symlink("genome.fa", folder.file("soft-link.fa").c_str()), 0);
        // A hard link is a second name for the same file, and resolving paths does not reveal
        // that. Only comparing the identity of the files does.
        ASSERT_EQ(::link(folder.file("genome.fa").c_str(), folder.file("hard-link.fa").c_str()), 0);
        // Taken once the whole setup is in place, so that any later difference comes from the run.
        const auto before = snapshot(folder.path);

        const process_result run = run_keydist(c.input, folder.path);
        EXPECT_EQ(run.exit_status, 1);
        EXPECT_EQ(run.out, c.console);
        // Searching backwards from position 0 can match only at the very start, so this tests for
        // a prefix.
        EXPECT_EQ(run.err.rfind("keydist: ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find(c.named), std::string::npos) << run.err;
        // One line feed means the whole message is a single line.
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_TRUE(snapshot(folder.path) == before) << "a file was created or changed";
    }
}

// The genome is the first half of a gzip stream: its header is intact, but the data stop before
// the stream's end. Both cases expect the same error and differ only in what is said about the
// report.
TEST(KeydistProgram, ReportsAReadErrorInTheGenome) {
    // The genome turns out damaged only once counting has begun: an earlier report must
    // survive it, and the message says so.
    const std::string packed = gzip_compress(lambda_genome());
    const struct {
        const char* name;
        bool earlier_report;
        std::string said;  // how the message ends
    } cases[] = {
        {"no earlier report", false, "; no report was written\n"},
        {"an earlier report", true, "; the earlier report 'report.txt' was left as it was\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        temp_folder folder;
        ASSERT_TRUE(
            write_file_bytes(folder.file("genome.fa.gz"), packed.substr(0, packed.size() / 2)));
        if (c.earlier_report) {
            ASSERT_TRUE(write_file_bytes(folder.file("report.txt"), "an earlier report\n"));
        }
        // Holds the earlier report only in the second case. In the first, an equal snapshot
        // afterwards means that no report was created.
        const auto before = snapshot(folder.path);
        const process_result run = run_keydist("genome.fa.gz report.txt 3\n", folder.path);
        EXPECT_EQ(run.exit_status, 1);
        EXPECT_EQ(run.out, G + R + K);
        EXPECT_EQ(run.err,
                  "keydist: genome file 'genome.fa.gz' ends inside its compressed data" + c.said);
        EXPECT_TRUE(snapshot(folder.path) == before) << "the report was changed or left behind";
    }
}

// Runs a shell command line in `folder`; $K stands for keydist.
process_result run_shell(const std::string& command, const std::string& folder) {
    process_options options;
    options.arguments = {"-c", command};
    // Passing the path through the environment means it needs no escaping in the command, as long
    // as the command writes "$K" in quotes.
    options.environment = {std::string("K=") + KEYDIST_BINARY};
    options.working_directory = folder;
    // Standard input is empty, so the command has to feed keydist its answers itself. Unlike
    // run_keydist, nothing is checked here, and callers must look at the result themselves.
    return run_process("/bin/sh", "", options);
}

TEST(KeydistProgram, RefusesTablesThatCannotFitBeforeTouchingTheReport) {
    // AddressSanitizer reserves a vast range of addresses for its shadow memory, which cannot be
    // had under the limit set below.
    if (built_with_address_sanitizer()) {
        GTEST_SKIP() << "address-space limits and AddressSanitizer exclude each other";
    }
    temp_folder folder;
    ASSERT_TRUE(write_file_bytes(folder.file("genome.fa"), small_genome()));
    ASSERT_TRUE(write_file_bytes(folder.file("report.txt"), "an earlier report\n"));
    const auto before = snapshot(folder.path);
    // 100 MB of address space, as clusters often grant: K = 6 needs more, K = 3 fits.
    const process_result refused =
        run_shell("ulimit -v 100000 && echo 'genome.fa report.txt 6' | exec \"$K\"", folder.path);
    // The exit status of a pipeline is that of its last command, here keydist.
    EXPECT_EQ(refused.exit_status, 1) << refused.err;
    EXPECT_EQ(refused.out, G + R + K);
    // ulimit -v counts in units of 1024 bytes, so 100000 is 102,400,000 bytes, the 102.4 MB of the
    // message. The two needs add up to the total: 65.7 + 67.2 = 132.9.
    EXPECT_EQ(refused.err,
              "keydist: K = 6 with distances up to 3999 needs 65.7 MB for its tables and buffers "
              "and 67.2 MB of working room, 132.9 MB in all, more than the 102.4 MB of the "
              "address-space limit (ulimit -v); choose a smaller key length; the report file "
              "'report.txt' was left as it was\n");
    EXPECT_TRUE(snapshot(folder.path) == before);

    const process_result fits =
        run_shell("ulimit -v 100000 && echo 'genome.fa report.txt 3' | exec \"$K\"", folder.path);
    // The same limit with a smaller key length succeeds, which shows that the refusal depends on
    // the size of the tables and not on the limit being set.
    EXPECT_EQ(fits.exit_status, 0) << fits.err;
    expect_complete_report(folder.file("report.txt"), 64);
}

TEST(KeydistProgram, ReplacesTheReportOnlyWhenCompleteAndKeepsItsPlace) {
    temp_folder folder;
    ASSERT_TRUE(write_file_bytes(folder.file("genome.fa"), small_genome()));
    ASSERT_EQ(::mkdir(folder.file("reports").c_str(), 0755), 0);
    ASSERT_TRUE(write_file_bytes(folder.file("reports/real.txt"), "old"));
    // A mode that a newly created file would not get under the common umask of 022, so a
    // replacement that failed to carry it over would show.
    ASSERT_EQ(::chmod(folder.file("reports/real.txt").c_str(), 0640), 0);
    ASSERT_EQ(::symlink("reports/real.txt", folder.file("link.txt").c_str()), 0);
    // 255 bytes is the limit for a name on common Linux file systems. A temporary name made by
    // adding to the report's name would be too long.
    const std::string longest = std::string(251, 'r') + ".txt";  // 255 bytes

    for (const std::string& name : {std::string("link.txt"), longest}) {
        const process_result run = run_keydist("genome.fa " + name + " 3\n", folder.path);
        ASSERT_EQ(run.exit_status, 0) << run.err;
    }
    struct stat link {};
    struct stat real {};
    // lstat looks at the link itself, while the stat below looks at the file it leads to.
    ASSERT_EQ(::lstat(folder.file("link.txt").c_str(), &link), 0);
    EXPECT_TRUE(S_ISLNK(link.st_mode)) << "the link was replaced by a file";
    ASSERT_EQ(::stat(folder.file("reports/real.txt").c_str(), &real), 0);
    // The mask drops the file type bits and leaves the permissions.
    EXPECT_EQ(real.st_mode & 0777, 0640u);
    expect_complete_report(folder.file("reports/real.txt"), 64);
    expect_complete_report(folder.file(longest), 64);
    // The report was written through the link, so this folder too must hold no temporary file
    // afterwards.
    EXPECT_EQ(folder_entries(folder.file("reports")), std::vector<std::string>{"real.txt"});
    // The four are the genome, the reports folder, the link and the report with the longest name.
    EXPECT_EQ(folder_entries(folder.path).size(), 4u);
}

TEST(KeydistProgram, AnInterruptedRunLeavesTheEarlierReport) {
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(strsignal(signal_number));
        temp_folder folder;
        ASSERT_TRUE(write_file_bytes(folder.file("report.txt"), "an earlier report\n"));
        const auto before = snapshot(folder.path);
        // Called directly instead of through run_keydist, which treats an end by signal as a
        // failure. The snapshot was taken with no genome in the folder, so none may be there
        // afterwards either.
        const interrupted_run run = run_until_signal(KEYDIST_BINARY, folder.path, "genome.fa",
                                                     "genome.fa report.txt 4\n", {}, signal_number);
        // Without this, a run that finished before the signal could be mistaken for an interrupted
        // one.
        ASSERT_TRUE(run.signal_sent) << run.result.err;
        // The process has to end by the signal itself, not by a normal exit with some status, so
        // that its parent can tell that it was interrupted.
        EXPECT_EQ(run.result.term_signal, signal_number) << run.result.err;
        EXPECT_TRUE(snapshot(folder.path) == before)
            << "a temporary file was left, or the earlier report changed";
    }
}

TEST(KeydistProgram, HelpAndVersionAnswerWithoutTheDialogue) {
    temp_folder folder;
    // Each literal becomes a std::string, so the comparison with "--version" below compares text
    // and not pointers.
    for (const std::string option : {"--help", "-h", "--version"}) {
        SCOPED_TRACE(option);
        process_options options;
        options.arguments = {option};
        // Answers of a dialogue on standard input stay unread.
        const process_result run = run_keydist("genome.fa report.txt 5\n", folder.path, options);
        EXPECT_EQ(run.exit_status, 0);
        EXPECT_EQ(run.err, "");
        if (option == "--version") {
            // An exact match, so a prompt printed before or after the version would fail. The help
            // text is checked only for its first line and a few parts.
            EXPECT_EQ(run.out, std::string("keydist ") + KEYDIST_VERSION + "\n");
        } else {
            EXPECT_EQ(run.out.rfind("Usage: keydist\n", 0), 0u) << run.out;
            for (const char* part : {"--version", "the key length K", "Exit status", "255"}) {
                EXPECT_NE(run.out.find(part), std::string::npos) << part;
            }
        }
        EXPECT_EQ(folder_entries(folder.path), std::vector<std::string>{});
    }
}

TEST(KeydistProgram, IgnoresArgumentsAndEnvironment) {
    temp_folder folder;
    ASSERT_TRUE(write_file_bytes(folder.file("genome.fa"), small_genome()));
    const std::string input = "genome.fa report.txt 5\n";
    // The run without arguments sets the standard for all the others, with the same answers and
    // therefore the same expected bytes.
    const process_result plain = run_keydist(input, folder.path);
    ASSERT_EQ(plain.exit_status, 0) << plain.err;
    std::string expected;
    ASSERT_TRUE(read_file_bytes(folder.file("report.txt"), expected));

    // An option counts only when it is the sole argument and spelled exactly: "--help" followed by
    // a file name, or "--versions", starts the normal dialogue. The other lists try a key length
    // and an output name, a lone dash and an empty argument.
    const std::vector<std::vector<std::string>> argument_lists = {
        {"--help", "genome.fa"},
        {"--versions"},
        {"-k", "6", "-o", "other.txt", "genome.fa"},
        {"-"},
        {""}};
    for (const auto& arguments : argument_lists) {
        SCOPED_TRACE(arguments.front());
        process_options options;
        options.arguments = arguments;
        // If the key length of 6 were taken from here or from "-k", the report would have 4096
        // keys in place of the 1024 for the typed 5.
        options.environment = {"KEYDIST_KEY_LENGTH=6", "KEYDIST_THREADS=1", "POSIXLY_CORRECT=1",
                               "LC_ALL=C", "TMPDIR=/nonexistent"};
        const process_result run = run_keydist(input, folder.path, options);
        EXPECT_EQ(run.exit_status, 0);
        EXPECT_EQ(run.out, plain.out);
        EXPECT_EQ(run.err, "");
        std::string report;
        ASSERT_TRUE(read_file_bytes(folder.file("report.txt"), report));
        EXPECT_TRUE(report == expected);
        // Also shows that the "other.txt" of the argument list was not created.
        EXPECT_EQ(folder_entries(folder.path),
                  (std::vector<std::string>{"genome.fa", "report.txt"}));
    }
}

TEST(KeydistProgram, ReadsAGzipGenomeLikeThePlainOne) {
    // Same file name in two folders, so that the reports may be compared byte for byte.
    const std::string genome = lambda_genome();
    // Stops the test if the example genome could not be read; otherwise three empty variants might
    // agree with each other.
    ASSERT_GT(genome.size(), 40000u);
    const std::size_t middle = genome.size() / 2 + 7;  // a member boundary in mid-line
    const std::string variants[] = {
        genome, gzip_compress(genome),
        gzip_compress(genome.substr(0, middle)) + gzip_compress(genome.substr(middle))};
    // The plain genome comes first in the list, so its report becomes the reference for both
    // compressed forms. The last form is two gzip members in a row, which the format allows and
    // which unpack to the joined text.
    std::string first_report;
    for (const std::string& bytes : variants) {
        temp_folder folder;
        // The name stays "genome.fa" even for compressed bytes, so the compression has to be
        // recognised by content and not by a name ending.
        ASSERT_TRUE(write_file_bytes(folder.file("genome.fa"), bytes));
        const process_result run = run_keydist("genome.fa report.txt 4\n", folder.path);
        ASSERT_EQ(run.exit_status, 0) << run.err;
        EXPECT_EQ(run.out, G + R + K);
        std::string report;
        ASSERT_TRUE(read_file_bytes(folder.file("report.txt"), report));
        if (first_report.empty()) {
            first_report = report;
            expect_complete_report(folder.file("report.txt"), 256);
        } else {
            EXPECT_TRUE(report == first_report) << "the compressed genome reads differently";
        }
    }
}

TEST(KeydistProgram, TakesFileNamesAsTyped) {
    // Names are opened as typed, whatever their length; "-" is a file of that name, not the
    // console (whose input holds the dialogue).
    const std::string names[] = {"-", "a-genome-file-with-a-name-of-45-characters.fa", "g.fa"};
    std::vector<std::vector<std::string>> reports;
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        temp_folder folder;
        ASSERT_TRUE(write_file_bytes(folder.file(name), small_genome()));
        // 11 + 30 + 4 = 45 characters, as long as the longest genome name above.
        const std::string report_name = "the-report-" + std::string(30, 'r') + ".txt";
        // The text after the key length is a small genome of its own. If "-" were taken to mean
        // standard input, it would be read in place of the file and the report would differ.
        const process_result run =
            run_keydist(name + "\n" + report_name + "\n3\n>junk\nACGTACGT\n", folder.path);
        ASSERT_EQ(run.exit_status, 0) << run.err;
        std::string report;
        ASSERT_TRUE(read_file_bytes(folder.file(report_name), report));
        std::vector<std::string> lines = lines_of(report);
        // 4436 + 64 line feeds give 4500 lines, plus the empty entry after the last one. The check
        // also makes the fixed indices below valid.
        ASSERT_EQ(lines.size(), 4436u + 64 + 1);
        // Compares the end of the second line with a space and the name, so a name that was cut
        // short or altered would fail.
        EXPECT_EQ(lines[1].substr(lines[1].size() - name.size() - 1), " " + name);
        // The title lines that print the name aside, the reports agree.
        for (const std::size_t title : {1, 414, 4427}) lines[title].clear();
        // Stored after the title lines were emptied, so that only differences unrelated to the
        // name remain.
        reports.push_back(lines);
    }
    // Each report is compared with that of "-". A failed ASSERT_ above ends the test, so all the
    // reports are present here and in the order of names.
    for (std::size_t i = 1; i < reports.size(); ++i) {
        EXPECT_TRUE(reports[i] == reports[0]) << names[i] << " reads differently from " << names[0];
    }
}

}  // namespace
}  // namespace keydist
