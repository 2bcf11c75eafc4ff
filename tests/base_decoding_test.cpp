// The decoders of plain bases (scalar, SSSE3, AVX2, whichever this processor has) against the
// definition: the count of leading bytes among A, C, G, T, a, c, g, t, and their codes, for
// runs of every length up to a few registers, broken by every byte value at every offset; and
// the same for the lines of a record, with their line feeds.
#include "sequence/base_decoding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace keydist {
namespace {

// The literal definition.
std::size_t plain_prefix(const std::vector<unsigned char>& text, std::vector<base_code>& codes) {
    const std::string letters = "ACGTacgt";
    codes.clear();
    for (const unsigned char byte : text) {
        const std::size_t at = letters.find(static_cast<char>(byte));
        if (at == std::string::npos || byte == 0) break;
        codes.push_back(static_cast<base_code>(at % 4));
    }
    return codes.size();
}

TEST(BaseDecoding, EveryDecoderMatchesTheDefinition) {
    const base_decoder decoders[] = {base_decoder::scalar, base_decoder::ssse3, base_decoder::avx2};
    const std::string plain = "ACGTacgt";
    std::mt19937_64 rng(12);
    std::vector<unsigned char> text;
    std::vector<base_code> expected;
    for (const base_decoder decoder : decoders) {
        if (!base_decoder_available(decoder)) continue;
        SCOPED_TRACE("decoder " + std::to_string(static_cast<int>(decoder)));
        for (std::size_t length = 0; length <= 100; ++length) {
            // Plain letters, one breaking byte of every value at every offset (and none).
            for (int breaker = -1; breaker < 256; ++breaker) {
                const std::size_t at = breaker < 0 ? length : rng() % (length + 1);
                text.assign(length, 0);
                for (unsigned char& byte : text)
                    byte = static_cast<unsigned char>(plain[rng() % plain.size()]);
                if (breaker >= 0 && at < length) text[at] = static_cast<unsigned char>(breaker);
                const std::size_t want = plain_prefix(text, expected);
                std::vector<base_code> out(length + 1, 0xEE);
                const std::size_t got =
                    decode_plain_bases_by(decoder, text.data(), length, out.data());
                ASSERT_EQ(got, want) << "length " << length << ", byte " << breaker << " at " << at;
                for (std::size_t i = 0; i < want; ++i) ASSERT_EQ(out[i], expected[i]) << i;
                EXPECT_EQ(out[length], 0xEE) << "wrote past the room it was given";
                // The dispatching entry point agrees.
                std::vector<base_code> again(length + 1, 0xEE);
                ASSERT_EQ(decode_plain_bases(text.data(), length, again.data()), want);
            }
        }
    }
}

// Lines of a record: plain letters and line feeds (none, one per register, runs of them), cut
// by one byte of every value at every offset; the line feeds are dropped.
TEST(BaseDecoding, LinesMatchTheDefinition) {
    const base_decoder decoders[] = {base_decoder::scalar, base_decoder::ssse3, base_decoder::avx2};
    const std::string plain = "ACGTacgt";
    std::mt19937_64 rng(13);
    std::vector<unsigned char> text;
    for (const base_decoder decoder : decoders) {
        if (!base_decoder_available(decoder)) continue;
        SCOPED_TRACE("decoder " + std::to_string(static_cast<int>(decoder)));
        for (std::size_t length = 0; length <= 150; ++length) {
            for (int breaker = -1; breaker < 256; ++breaker) {
                const unsigned line_feeds = static_cast<unsigned>(rng() % 4);  // 1 in 2^n bytes
                text.assign(length, 0);
                for (unsigned char& byte : text) {
                    byte = line_feeds > 0 && rng() % (1u << line_feeds) == 0
                               ? '\n'
                               : static_cast<unsigned char>(plain[rng() % plain.size()]);
                }
                const std::size_t at = breaker < 0 ? length : rng() % (length + 1);
                if (breaker >= 0 && at < length) text[at] = static_cast<unsigned char>(breaker);
                // The definition: consume plain letters and line feeds, code the letters.
                std::size_t want = 0;
                std::vector<base_code> expected;
                for (; want < length; ++want) {
                    if (text[want] == '\n') continue;
                    const std::size_t letter = plain.find(static_cast<char>(text[want]));
                    if (letter == std::string::npos || text[want] == 0) break;
                    expected.push_back(static_cast<base_code>(letter % 4));
                }
                std::vector<base_code> out(length + 1, 0xEE);
                std::size_t written = 0;
                const std::size_t got =
                    decode_plain_lines_by(decoder, text.data(), length, out.data(), written);
                ASSERT_EQ(got, want) << "length " << length << ", byte " << breaker << " at " << at;
                ASSERT_EQ(written, expected.size());
                for (std::size_t i = 0; i < written; ++i) ASSERT_EQ(out[i], expected[i]) << i;
                EXPECT_EQ(out[length], 0xEE) << "wrote past the room it was given";
                std::size_t again = 0;
                ASSERT_EQ(decode_plain_lines(text.data(), length, out.data(), again), want);
                ASSERT_EQ(again, expected.size());
            }
        }
    }
}

TEST(BaseDecoding, CountsNCodes) {
    std::mt19937_64 rng(14);
    for (int round = 0; round < 300; ++round) {
        const std::size_t length = rng() % 700;
        std::vector<base_code> codes(length);
        const unsigned density = static_cast<unsigned>(rng() % 5);  // none, rare .. every other
        for (std::size_t i = 0; i < length;) {
            const bool n = density > 0 && rng() % (1u << (5 - density)) == 0;
            const std::size_t run = 1 + rng() % 40;
            for (std::size_t j = 0; j < run && i < length; ++j, ++i)
                codes[i] = n ? code_n : static_cast<base_code>(rng() % 4);
        }
        const auto want =
            static_cast<std::uint64_t>(std::count(codes.begin(), codes.end(), code_n));
        ASSERT_EQ(count_n_codes(codes.data(), codes.size()), want) << "round " << round;
    }
}

}  // namespace
}  // namespace keydist
