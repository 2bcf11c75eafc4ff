// The console dialogue on real streams: what it writes, what it accepts, what it leaves unread.
#include "console/dialogue.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/console_prompts.h"

namespace keydist {
namespace {

// Feeds typed input to ask_run_parameters through temporary files and compares the answers it
// stores, the prompts it writes and the input it leaves behind. converse makes one such run and
// returns a dialogue_outcome, which the two table-driven tests check against text built from the
// three prompt strings. The last test replaces the input file with a custom stream whose read
// callback records the size of the output file, so it can tell when a prompt was flushed and not
// only that it was written.
const std::string& G = prompt_genome;
const std::string& R = prompt_report;
const std::string& K = prompt_key_length;

struct dialogue_outcome {
    bool answered = false;
    run_parameters parameters;
    std::string missing;
    std::string console;  // what was written to the output stream
    std::string unread;   // what the dialogue left of the input
};

// Reads from the stream's current position, so the caller decides what it gets: the leftover input
// as it stands, or the whole output after a rewind.
std::string rest_of(std::FILE* file) {
    std::string text;
    // An int, because EOF must stay distinct from the byte 0xFF, which a char could not guarantee.
    int c;
    while ((c = std::getc(file)) != EOF) text.push_back(static_cast<char>(c));
    return text;
}

// Runs the dialogue on `input` with real streams (temporary files), as on a console.
dialogue_outcome converse(const std::string& input) {
    dialogue_outcome outcome;
    std::FILE* in = std::tmpfile();
    std::FILE* out = std::tmpfile();
    // A fatal ASSERT needs a function returning void, so the failure is only recorded here and the
    // next line leaves with an outcome whose `answered` is false.
    EXPECT_TRUE(in != nullptr && out != nullptr);
    if (in == nullptr || out == nullptr) return outcome;
    std::fwrite(input.data(), 1, input.size(), in);
    // After the write the position is at the end. stdio also demands a repositioning between
    // writing and reading on the same stream.
    std::rewind(in);
    outcome.answered = ask_run_parameters(in, out, outcome.parameters, outcome.missing);
    // Read through the same FILE as the dialogue used, so bytes that stdio had already buffered
    // but the dialogue had not consumed still count as unread.
    outcome.unread = rest_of(in);
    // Also flushes what is still buffered for writing, so the text read next is complete.
    std::rewind(out);
    outcome.console = rest_of(out);
    std::fclose(in);
    std::fclose(out);
    return outcome;
}

TEST(Dialogue, AcceptsAnswersAsTheConsoleReadsThem) {
    const std::string long_genome = "a-genome-file-name-of-40-characters.fa.x";
    const std::string long_report = "/some/folder/with/a/report/file.txt";
    const struct {
        const char* name;
        std::string input;
        // One more than the number of refused answers. A refused word counts once as a whole: in
        // "g r - +-4 5" both "-" and "+-4" are turned down before 5 is taken, which makes three
        // prompts.
        int key_prompts;  // how often the key-length question is written
        std::string genome, report;
        int key_length;
        std::string unread;  // nothing after the accepted number is read
    } cases[] = {
        {"7, 2, then 5", "g.fa\nr.txt\n7\n2\n5\n", 3, "g.fa", "r.txt", 5, "\n"},
        {"plus sign", "g.fa\nr.txt\n+4\n", 1, "g.fa", "r.txt", 4, "\n"},
        {"negative asks again", "g.fa\nr.txt\n-3\n3\n", 2, "g.fa", "r.txt", 3, "\n"},
        {"point ends the number", "g.fa\nr.txt\n4.5\n", 1, "g.fa", "r.txt", 4, ".5\n"},
        {"letter ends the number", "g r 6x y\n", 1, "g", "r", 6, "x y\n"},
        {"7 and 6 on one line", "g.fa\nr.txt\n7 6\n", 2, "g.fa", "r.txt", 6, "\n"},
        {"empty lines skipped", "\n\n\ng.fa\n\n\nr.txt\n\n\n\n5\n", 1, "g.fa", "r.txt", 5, "\n"},
        {"all on one line", "g.fa r.txt 3\n", 1, "g.fa", "r.txt", 3, "\n"},
        {"name with a blank", "my genome.fa\n5\n", 1, "my", "genome.fa", 5, "\n"},
        {"any white space", "\tg.fa\r\n\v\fr.txt\r\n 4\r\n", 1, "g.fa", "r.txt", 4, "\r\n"},
        {"word instead of number", "g r five\n4\n", 2, "g", "r", 4, "\n"},
        {"sign without digits", "g r - +-4 5\n", 3, "g", "r", 5, "\n"},
        {"huge number", "g r 99999999999999999999\n3\n", 2, "g", "r", 3, "\n"},
        {"huge negative number", "g r -99999999999999999999 6\n", 2, "g", "r", 6, "\n"},
        {"2^32 + 4 is no 4", "g r 4294967300 3\n", 2, "g", "r", 3, "\n"},
        {"2^64 + 4 is no 4", "g r 18446744073709551620 3\n", 2, "g", "r", 3, "\n"},
        {"leading zeros", "g r 0005", 1, "g", "r", 5, ""},
        {"zero and 7 rejected", "g r 0 1 2 7 8 6", 6, "g", "r", 6, ""},
        {"long names kept whole", long_genome + "\n" + long_report + "\n6\n", 1, long_genome,
         long_report, 6, "\n"},
        {"names are any bytes", "\xc3\xa9t\xc3\xa9.fa -;x 3", 1, "\xc3\xa9t\xc3\xa9.fa", "-;x", 3,
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const dialogue_outcome outcome = converse(c.input);
        ASSERT_TRUE(outcome.answered) << outcome.missing;
        // The two name prompts appear once each, however many empty lines come before the names.
        // Only the key-length prompt may repeat.
        EXPECT_EQ(outcome.console, G + R + repeat(K, c.key_prompts));
        EXPECT_EQ(outcome.parameters.genome_file_name, c.genome);
        EXPECT_EQ(outcome.parameters.report_file_name, c.report);
        EXPECT_EQ(outcome.parameters.key_length, c.key_length);
        // 4^K written as a shift, two bits for each base: K = 5 gives 1 << 10 = 1024.
        EXPECT_EQ(outcome.parameters.key_count, 1 << (2 * c.key_length));
        EXPECT_EQ(outcome.unread, c.unread);
    }
}

// The prompt of the unanswered question is still expected on the console. With "g.fa r.txt 9 -1"
// the key length is asked three times: 9 and -1 are refused, and the third question meets the end
// of the input.
TEST(Dialogue, EndOfInputAtAnyQuestionEndsTheDialogue) {
    const struct {
        const char* name;
        std::string input;
        std::string console;
        const char* missing_names;  // a word the answer's description must hold
    } cases[] = {
        {"nothing at all", "", G, "genome"},
        {"only white space", " \n\t\r\n\n", G, "genome"},
        {"after the genome name", "g.fa\n", G + R, "report"},
        {"after both names", "g.fa r.txt\n\n", G + R + K, "key length"},
        {"after rejected numbers", "g.fa r.txt 9 -1\n", G + R + repeat(K, 3), "key length"},
        {"after a word", "g.fa r.txt five", G + R + repeat(K, 2), "key length"},
        {"after a lone sign", "g.fa r.txt +", G + R + repeat(K, 2), "key length"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const dialogue_outcome outcome = converse(c.input);
        EXPECT_FALSE(outcome.answered);
        EXPECT_EQ(outcome.console, c.console);
        // Searched as a substring, so the description may be reworded as long as it still names
        // the answer that was not given.
        EXPECT_NE(outcome.missing.find(c.missing_names), std::string::npos) << outcome.missing;
    }
}

// Input that hands out one byte per read and notes, for each byte, how much of the console
// output had already reached the output file at that moment.
struct watched_input {
    // A descriptor rather than a FILE, because fstat on it sees just the bytes that have left the
    // stdio buffer.
    int out_fd;
    std::string bytes;
    std::size_t at = 0;
    // Grows by one entry for each byte handed out and by none at the end of the input, so entry i
    // belongs to bytes[i].
    std::vector<long> shown_when_read;  // by byte of `bytes`
};

// The read callback for fopencookie. Returning 0 signals the end of the input. Giving one byte a
// call, even when more are asked for, forces a new measurement before every character.
ssize_t read_watched(void* cookie, char* data, size_t size) {
    auto& input = *static_cast<watched_input*>(cookie);
    if (input.at >= input.bytes.size() || size == 0) return 0;
    struct stat info {};
    // The size is taken before the byte is handed over, so it shows what a user would have seen
    // while still typing it. If fstat fails, -1 is stored, which equals no prompt length.
    input.shown_when_read.push_back(::fstat(input.out_fd, &info) == 0 ? info.st_size : -1);
    data[0] = input.bytes[input.at++];
    return 1;
}

TEST(Dialogue, ShowsEachPromptBeforeWaitingForItsAnswer) {
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    // Static, because a fatal assertion below can return with the stream still open, and stdio
    // would then flush from this buffer when the program exits.
    static char out_buffer[1 << 16];  // fully buffered: only flushed text reaches the file
    std::setvbuf(out, out_buffer, _IOFBF, sizeof out_buffer);
    watched_input input{fileno(out), "g r 9 5", 0, {}};
    cookie_io_functions_t io{};
    io.read = read_watched;
    std::FILE* in = fopencookie(&input, "r", io);
    ASSERT_NE(in, nullptr);
    // Without a buffer, stdio asks the callback for a byte just when the dialogue wants one, with
    // no reading ahead.
    std::setvbuf(in, nullptr, _IONBF, 0);

    run_parameters parameters;
    std::string missing;
    ASSERT_TRUE(ask_run_parameters(in, out, parameters, missing));
    std::fclose(in);
    std::fclose(out);
    // "g r 9 5" has seven bytes, so seven entries make index 6 below valid.
    ASSERT_GE(input.shown_when_read.size(), 7u);
    const auto size = [](const std::string& text) { return static_cast<long>(text.size()); };
    // Indices 0, 2, 4 and 6 are the first characters of the four answers, and the spaces between
    // them are not checked. As 9 is refused, the key-length prompt must be on file a second time
    // before the 5 is read.
    EXPECT_EQ(input.shown_when_read[0], size(G));              // g
    EXPECT_EQ(input.shown_when_read[2], size(G + R));          // r
    EXPECT_EQ(input.shown_when_read[4], size(G + R + K));      // 9
    EXPECT_EQ(input.shown_when_read[6], size(G + R + K + K));  // 5
}

}  // namespace
}  // namespace keydist
