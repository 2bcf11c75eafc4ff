// Fuzz target: the console dialogue. Arbitrary bytes as standard input must end the dialogue,
// with answers or at the end of input, never crash or loop; the prompts written and the names
// taken must agree with a plain split of the input into white-space separated words.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "console/dialogue.h"
#include "fuzz_check.h"

namespace {

bool is_space(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The first `wanted` words of the input.
std::vector<std::string> first_words(const std::uint8_t* data, std::size_t size,
                                     std::size_t wanted) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (words.size() < wanted) {
        while (i < size && is_space(data[i])) ++i;
        if (i == size) break;
        std::string word;
        while (i < size && !is_space(data[i])) word.push_back(static_cast<char>(data[i++]));
        words.push_back(word);
    }
    return words;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // fmemopen wants a buffer of at least one byte; an empty input is /dev/null.
    std::vector<char> copy(data, data + size);
    std::FILE* in = size == 0 ? std::fopen("/dev/null", "rb") : fmemopen(copy.data(), size, "rb");
    FUZZ_CHECK(in != nullptr);
    char* written = nullptr;
    std::size_t written_size = 0;
    std::FILE* out = open_memstream(&written, &written_size);
    FUZZ_CHECK(out != nullptr);

    keydist::run_parameters parameters;
    std::string missing;
    const bool answered = keydist::ask_run_parameters(in, out, parameters, missing);
    std::fclose(in);
    std::fclose(out);
    const std::string prompts(written, written_size);
    std::free(written);

    const std::vector<std::string> words = first_words(data, size, 2);
    const std::string asked_names =
        std::string(keydist::genome_prompt) + (words.empty() ? "" : keydist::report_prompt);
    FUZZ_CHECK(prompts.compare(0, asked_names.size(), asked_names) == 0);
    if (words.size() < 2) {
        FUZZ_CHECK(!answered);
        FUZZ_CHECK(prompts == asked_names);
        FUZZ_CHECK(missing ==
                   (words.empty() ? "name of the genome file" : "name of the report file"));
        return 0;
    }
    FUZZ_CHECK(parameters.genome_file_name == words[0]);
    FUZZ_CHECK(parameters.report_file_name == words[1]);

    // Then the key-length prompt, once or more, and nothing else.
    const std::size_t prompt_size = std::strlen(keydist::key_length_prompt);
    std::size_t at = asked_names.size();
    FUZZ_CHECK(prompts.size() > at);
    for (; at < prompts.size(); at += prompt_size) {
        FUZZ_CHECK(prompts.compare(at, prompt_size, keydist::key_length_prompt) == 0);
    }
    FUZZ_CHECK(at == prompts.size());
    if (answered) {
        FUZZ_CHECK(parameters.key_length >= 3 && parameters.key_length <= 6);
        FUZZ_CHECK(parameters.key_count == 1 << (2 * parameters.key_length));
    } else {
        FUZZ_CHECK(missing == "key length");
    }
    return 0;
}
