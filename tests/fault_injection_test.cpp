// keydist under faults and hostile input, end to end: a full disk, a genome that cannot be read,
// long runs of wrong answers, genomes of binary junk, one enormous line, nothing to count, old
// Mac line ends, and a genome that arrives through a named pipe. Every case must end within
// seconds, never report success for a failed run and never leave a report that passes for a
// finished one. (The refusals of the dialogue and of unusable file names are in
// keydist_cli_test.cpp.)
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/console_prompts.h"
#include "support/reference.h"
#include "support/run_process.h"
#include "support/temp_folder.h"

namespace keydist {
namespace {

const std::string& G = prompt_genome;
const std::string& R = prompt_report;
const std::string& K = prompt_key_length;

std::string random_bytes(std::size_t size, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes) byte = static_cast<char>(random() & 0xFF);
    return bytes;
}

std::string random_letters(std::size_t size, std::uint32_t seed, const char* letters = "ACGT") {
    std::mt19937 random(seed);
    const std::size_t count = std::char_traits<char>::length(letters);
    std::string text(size, 'A');
    for (char& letter : text) letter = letters[random() % count];
    return text;
}

// The bases of a genome text as the reading rules find them, written out as plain FASTA.
std::string clean_twin(const std::string& genome) {
    std::string twin;
    std::size_t in_line = 0;
    for (const std::uint8_t code : reference_codes_of_fasta(genome)) {
        twin.push_back("ACGTN"[code]);
        if (++in_line == 60) {
            twin.push_back('\n');
            in_line = 0;
        }
    }
    return twin;
}

// A small genome with recurrences at many distances.
std::string small_genome() { return ">small\n" + random_letters(5000, 7, "ACGTNacgt") + "\n"; }

enum class report_after {
    absent,    // no report file in the folder
    as_twin,   // the very report of the genome's clean twin
    as_empty,  // the very report of an empty genome: nothing counted
};

struct fault_case {
    const char* name;
    std::string genome;     // bytes of genome.fa in a fresh folder
    std::string answers;    // the dialogue's standard input
    int key_prompts;        // times the key-length question is asked
    std::string err_regex;  // what standard error must be, whole
    int exit_status;
    report_after report;
};

process_result run_keydist(const std::string& answers, const std::string& folder) {
    process_options options;
    options.working_directory = folder;
    options.timeout_seconds = 60;
    process_result run = run_process(KEYDIST_BINARY, answers, options);
    EXPECT_EQ(run.failure, "");
    EXPECT_FALSE(run.timed_out) << "keydist did not end";
    EXPECT_EQ(run.term_signal, 0) << run.err;
    return run;
}

// The report that a run of the same answers makes of `genome` in a folder of its own.
std::string report_of(const std::string& genome, const std::string& answers) {
    temp_folder folder;
    EXPECT_TRUE(write_file_bytes(folder.file("genome.fa"), genome));
    const process_result run = run_keydist(answers, folder.path);
    EXPECT_EQ(run.exit_status, 0) << run.err;
    std::string report;
    EXPECT_TRUE(read_file_bytes(folder.file("report.txt"), report));
    return report;
}

TEST(KeydistFaults, EndsCleanlyWithTheRightStatusAndFiles) {
    const std::string plain = "genome.fa report.txt 3\n";
    std::string ten_thousand_wrong;
    for (int i = 0; i < 10000; ++i) {
        static const char* const wrong[] = {"7", "x", "-4", "99999999999999999999", "+", "2"};
        ten_thousand_wrong += std::string(wrong[i % 6]) + (i % 10 == 9 ? "\n" : " ");
    }
    const std::string only_headers =
        ">" + random_letters(1000, 1) + "\n>\n\n>" + random_letters(20 << 20, 2);  // no line feed
    const fault_case cases[] = {
        {"report on a full disk", small_genome(), "genome.fa /dev/full 3\n", 1,
         "keydist: [^\n]*'/dev/full'[^\n]*No space left on device\n", 255, report_after::absent},
        {"genome read fails", "", "/proc/self/mem report.txt 3\n", 1,
         "keydist: [^\n]*'/proc/self/mem'[^\n]*Input/output error; no report was written\n", 1,
         report_after::absent},
        {"a word, then a valid key length", small_genome(), "genome.fa report.txt four 4\n", 2, "",
         0, report_after::as_twin},
        {"10,000 wrong key lengths, then a valid one", small_genome(),
         "genome.fa report.txt\n" + ten_thousand_wrong + "5\n", 10001, "", 0,
         report_after::as_twin},
        {"10 MB of random binary bytes", random_bytes(10 << 20, 3), plain, 1, "", 0,
         report_after::as_twin},
        {"a 20 MB line without line feed", random_letters(20 << 20, 4, "ACGTNacgtn"), plain, 1, "",
         0, report_after::as_twin},
        {"only N", repeat(std::string(70, 'N') + "\n", 1000) + "nnnn", plain, 1, "", 0,
         report_after::as_empty},
        {"only headers, the last of 20 MB", only_headers, plain, 1, "", 0, report_after::as_empty},
        {"empty file", "", plain, 1, "", 0, report_after::as_empty},
        {"CR-only line ends, no header", repeat(random_letters(60, 5) + "\r", 200), plain, 1, "", 0,
         report_after::as_twin},
        // A carriage return ends no line: the header runs to the end of the file.
        {"CR-only line ends after a header",
         ">old mac\r" + repeat(random_letters(60, 6) + "\r", 200), plain, 1, "", 0,
         report_after::as_empty},
    };
    const std::string empty_report = report_of("", plain);
    for (const fault_case& c : cases) {
        SCOPED_TRACE(c.name);
        temp_folder folder;
        ASSERT_TRUE(write_file_bytes(folder.file("genome.fa"), c.genome));
        const auto started = std::chrono::steady_clock::now();
        const process_result run = run_keydist(c.answers, folder.path);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

        EXPECT_EQ(run.exit_status, c.exit_status);
        EXPECT_TRUE(run.out == G + R + repeat(K, c.key_prompts))
            << "standard output holds " << run.out.size() << " bytes: " << run.out.substr(0, 200);
        EXPECT_TRUE(std::regex_match(run.err, std::regex(c.err_regex))) << run.err;
        EXPECT_LT(seconds, 30);

        std::string genome_after;
        ASSERT_TRUE(read_file_bytes(folder.file("genome.fa"), genome_after));
        EXPECT_TRUE(genome_after == c.genome) << "the genome file was changed";
        std::string report;
        const bool has_report = read_file_bytes(folder.file("report.txt"), report);
        switch (c.report) {
            case report_after::absent:
                EXPECT_EQ(folder_entries(folder.path), std::vector<std::string>{"genome.fa"});
                break;
            case report_after::as_twin:
                ASSERT_TRUE(has_report);
                EXPECT_TRUE(report == report_of(clean_twin(c.genome), c.answers))
                    << "the report differs from that of the genome's bases as plain FASTA";
                break;
            case report_after::as_empty:
                ASSERT_TRUE(has_report);
                EXPECT_TRUE(report == empty_report) << "something was counted";
                break;
        }
    }
}

// Writes `bytes` into the named pipe once a reader has opened it; gives up if none comes
// within the deadline or `stop` is set, so that a keydist that never opens it cannot hang us.
void feed_fifo(const std::string& path, const std::string& bytes, const std::atomic<bool>& stop) {
    // keydist may stop reading early: a write must then fail, not raise SIGPIPE.
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int fd = -1;
    while (fd < 0 && !stop && std::chrono::steady_clock::now() < deadline) {
        fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);  // ENXIO until a reader
        if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (fd < 0) return;
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // Small, uneven writes, so that reads see the text in pieces.
    std::size_t at = 0;
    for (std::size_t piece = 1; at < bytes.size(); piece = piece * 3 % 65521 + 1) {
        const ssize_t written = ::write(fd, bytes.data() + at, std::min(piece, bytes.size() - at));
        if (written <= 0) break;
        at += static_cast<std::size_t>(written);
    }
    ::close(fd);
}

TEST(KeydistFaults, ReadsAGenomeFromANamedPipe) {
    const std::string genome = ">through a pipe\n" + repeat(random_letters(60, 8) + "\n", 20000);
    const std::string answers = "genome.fa report.txt 4\n";
    temp_folder folder;
    ASSERT_EQ(::mkfifo(folder.file("genome.fa").c_str(), 0600), 0);
    std::atomic<bool> stop{false};
    std::thread writer(feed_fifo, folder.file("genome.fa"), genome, std::cref(stop));
    const process_result run = run_keydist(answers, folder.path);
    stop = true;
    writer.join();

    EXPECT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(run.out, G + R + K);
    EXPECT_EQ(run.err, "");
    std::string report;
    ASSERT_TRUE(read_file_bytes(folder.file("report.txt"), report));
    EXPECT_TRUE(report == report_of(genome, answers)) << "the pipe reads differently from a file";
}

}  // namespace
}  // namespace keydist
