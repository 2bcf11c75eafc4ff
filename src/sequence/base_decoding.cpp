/*
 * Turns text into base codes until the first byte that does not belong, with one family of
 * functions for unbroken runs and another that also drops line feeds. Each family has a scalar
 * loop, a 16-byte version and a 32-byte version; the wider ones pass their tail down to the next
 * narrower one, so the scalar loop finishes whatever is left. The public entry points pick a
 * version by input size and processor, while the _by variants run the one they are told to.
 * Counting N works on codes already decoded.
 */
#include "sequence/base_decoding.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KEYDIST_X86 1
#endif

namespace keydist {

namespace {

std::size_t decode_scalar(const unsigned char* text, std::size_t size, base_code* out) {
    std::size_t i = 0;
    for (; i < size; ++i) {
        const base_code code = base_table[text[i]];
        // N has a code in the table, but it is above code_t and so ends the run like any other
        // byte.
        if (code > code_t) break;
        out[i] = code;
    }
    return i;
}

std::size_t decode_lines_scalar(const unsigned char* text, std::size_t size, base_code* out,
                                std::size_t& written) {
    std::size_t w = 0;
    std::size_t i = 0;
    for (; i < size; ++i) {
        // Tested before the table lookup, since the table holds not_a_base for a line feed. A
        // carriage return gets no such exception and ends the stretch.
        if (text[i] == '\n') continue;
        const base_code code = base_table[text[i]];
        if (code > code_t) break;
        out[w++] = code;
    }
    written = w;
    return i;
}

#ifdef KEYDIST_X86
// The low four bits of the eight letters differ (A 1, C 3, G 7, T 4; lower case adds 0x20 to
// the byte), so one lookup by them gives the code and another the upper-case letter that the
// byte must equal with its case bit cleared. Other nibbles expect 0xFF, which no byte with its
// case bit cleared equals.
#define KEYDIST_NIBBLE_CODES 0, 0, 0, 1, 3, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0
#define KEYDIST_NIBBLE_LETTERS -1, 'A', -1, 'C', 'T', -1, -1, 'G', -1, -1, -1, -1, -1, -1, -1, -1

// The target attribute allows SSSE3 instructions in this function alone, so it may only be called
// once the processor is known to have them.
__attribute__((target("ssse3"))) std::size_t decode_ssse3(const unsigned char* text,
                                                          std::size_t size, base_code* out) {
    const __m128i codes = _mm_setr_epi8(KEYDIST_NIBBLE_CODES);
    const __m128i letters = _mm_setr_epi8(KEYDIST_NIBBLE_LETTERS);
    const __m128i low = _mm_set1_epi8(0x0F);
    // Clears the case bit 0x20. For 'g' (0x67) the nibble 7 looks up 'G' (0x47), and 0x67 & 0xDF
    // is 0x47, so it matches with code 2. 'Q' (0x51) has the nibble of 'A' but stays 0x51, so it
    // does not.
    const __m128i upper = _mm_set1_epi8(static_cast<char>(0xDF));
    std::size_t i = 0;
    for (; i + 16 <= size; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
        const __m128i nibbles = _mm_and_si128(bytes, low);
        const __m128i plain =
            _mm_cmpeq_epi8(_mm_and_si128(bytes, upper), _mm_shuffle_epi8(letters, nibbles));
        // Stored before the mask is looked at: codes after the first foreign byte are junk, which
        // the caller must ignore. The loop bound keeps the full 16 bytes inside `size`.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_shuffle_epi8(codes, nibbles));
        const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(plain));
        // Bit k of the mask is set when byte k is a plain base, so the lowest clear bit is the
        // length of the run: a mask of 0xFFEF gives 4.
        if (mask != 0xFFFF) return i + static_cast<std::size_t>(__builtin_ctz(~mask));
    }
    return i + decode_scalar(text + i, size - i, out + i);
}

__attribute__((target("avx2"))) std::size_t decode_avx2(const unsigned char* text, std::size_t size,
                                                        base_code* out) {
    // The table is given twice because the 256-bit shuffle looks up within each 128-bit half
    // separately.
    const __m256i codes = _mm256_setr_epi8(KEYDIST_NIBBLE_CODES, KEYDIST_NIBBLE_CODES);
    const __m256i letters = _mm256_setr_epi8(KEYDIST_NIBBLE_LETTERS, KEYDIST_NIBBLE_LETTERS);
    const __m256i low = _mm256_set1_epi8(0x0F);
    const __m256i upper = _mm256_set1_epi8(static_cast<char>(0xDF));
    std::size_t i = 0;
    for (; i + 32 <= size; i += 32) {
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + i));
        const __m256i nibbles = _mm256_and_si256(bytes, low);
        const __m256i plain = _mm256_cmpeq_epi8(_mm256_and_si256(bytes, upper),
                                                _mm256_shuffle_epi8(letters, nibbles));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i),
                            _mm256_shuffle_epi8(codes, nibbles));
        const unsigned mask = static_cast<unsigned>(_mm256_movemask_epi8(plain));
        // The comparison must come first: with all bits set, ~mask is 0, for which __builtin_ctz
        // is undefined.
        if (mask != 0xFFFFFFFFu) return i + static_cast<std::size_t>(__builtin_ctz(~mask));
    }
    // The rest, under 32 bytes, 16 at a time and then one by one.
    const std::size_t rest = decode_ssse3(text + i, size - i, out + i);
    return i + rest;
}

// The lines of a record: a register of plain bases is stored whole; at the first byte that is
// not a plain base, the codes before it stand, and a line feed is stepped over (the next load
// starts right after it) while any other byte ends the stretch. A line of 60 bases takes two
// loads.
__attribute__((target("ssse3"))) std::size_t decode_lines_ssse3(const unsigned char* text,
                                                                std::size_t size, base_code* out,
                                                                std::size_t& written) {
    const __m128i codes = _mm_setr_epi8(KEYDIST_NIBBLE_CODES);
    const __m128i letters = _mm_setr_epi8(KEYDIST_NIBBLE_LETTERS);
    const __m128i low = _mm_set1_epi8(0x0F);
    const __m128i upper = _mm_set1_epi8(static_cast<char>(0xDF));
    std::size_t i = 0;
    std::size_t w = 0;
    while (i + 16 <= size) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
        const __m128i nibbles = _mm_and_si128(bytes, low);
        const __m128i plain =
            _mm_cmpeq_epi8(_mm_and_si128(bytes, upper), _mm_shuffle_epi8(letters, nibbles));
        // `w` never passes `i`, since both advance by the same run and line feeds move only `i`. A
        // full register at out + w therefore still ends within `size` codes.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + w), _mm_shuffle_epi8(codes, nibbles));
        const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(plain));
        if (mask == 0xFFFF) {
            i += 16;
            w += 16;
            continue;
        }
        const std::size_t run = static_cast<std::size_t>(__builtin_ctz(~mask));
        i += run;
        w += run;
        // The mask had a clear bit, so `i` is still inside the loaded register and text[i] may be
        // read.
        if (text[i] != '\n') {
            written = w;
            return i;
        }
        ++i;
    }
    std::size_t rest = 0;
    // The tail call counts its codes from zero into `rest`, which is then added to `w`.
    i += decode_lines_scalar(text + i, size - i, out + w, rest);
    written = w + rest;
    return i;
}

__attribute__((target("avx2"))) std::size_t decode_lines_avx2(const unsigned char* text,
                                                              std::size_t size, base_code* out,
                                                              std::size_t& written) {
    const __m256i codes = _mm256_setr_epi8(KEYDIST_NIBBLE_CODES, KEYDIST_NIBBLE_CODES);
    const __m256i letters = _mm256_setr_epi8(KEYDIST_NIBBLE_LETTERS, KEYDIST_NIBBLE_LETTERS);
    const __m256i low = _mm256_set1_epi8(0x0F);
    const __m256i upper = _mm256_set1_epi8(static_cast<char>(0xDF));
    std::size_t i = 0;
    std::size_t w = 0;
    while (i + 32 <= size) {
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + i));
        const __m256i nibbles = _mm256_and_si256(bytes, low);
        const __m256i plain = _mm256_cmpeq_epi8(_mm256_and_si256(bytes, upper),
                                                _mm256_shuffle_epi8(letters, nibbles));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + w),
                            _mm256_shuffle_epi8(codes, nibbles));
        const unsigned mask = static_cast<unsigned>(_mm256_movemask_epi8(plain));
        if (mask == 0xFFFFFFFFu) {
            i += 32;
            w += 32;
            continue;
        }
        const std::size_t run = static_cast<std::size_t>(__builtin_ctz(~mask));
        i += run;
        w += run;
        if (text[i] != '\n') {
            written = w;
            return i;
        }
        // A line of 60 bases starting at 0: the first load takes 32, the second finds a run of 28,
        // and this step leaves i = 61 and w = 60.
        ++i;
    }
    std::size_t rest = 0;
    // At most 31 bytes remain, unless the loop has already returned at a foreign byte.
    i += decode_lines_ssse3(text + i, size - i, out + w, rest);
    written = w + rest;
    return i;
}
#endif

}  // namespace

bool base_decoder_available(base_decoder decoder) {
    switch (decoder) {
        case base_decoder::scalar:
            return true;
#ifdef KEYDIST_X86
        case base_decoder::ssse3:
            return __builtin_cpu_supports("ssse3");
        case base_decoder::avx2:
            return __builtin_cpu_supports("avx2");
#else
        // Without the x86 paths, both vector decoders answer false.
        default:
            return false;
#endif
    }
    return false;
}

std::size_t decode_plain_bases_by(base_decoder decoder, const unsigned char* text, std::size_t size,
                                  base_code* out) {
    switch (decoder) {
#ifdef KEYDIST_X86
        case base_decoder::avx2:
            return decode_avx2(text, size, out);
        case base_decoder::ssse3:
            return decode_ssse3(text, size, out);
#endif
        // Also reached by the vector names when the x86 paths are not built in.
        default:
            return decode_scalar(text, size, out);
    }
}

std::uint64_t count_n_codes(const base_code* codes, std::size_t size) {
    std::uint64_t count = 0;
    const base_code* at = codes;
    const base_code* const end = codes + size;
    while (at < end) {
        // For the codes 4 4 0 4 the first search stops at 0 and the walk below adds 2; the next
        // search starts at 2, finds 3 and adds 1, giving 3.
        const void* found = std::memchr(at, code_n, static_cast<std::size_t>(end - at));
        if (found == nullptr) break;
        const base_code* run = static_cast<const base_code*>(found);
        at = run;
        while (run < end && *run == code_n) ++run;
        // Adds the run as a whole, so memchr is called once per run and not once per N.
        count += static_cast<std::uint64_t>(run - at);
        at = run;
    }
    return count;
}

std::size_t decode_plain_lines_by(base_decoder decoder, const unsigned char* text, std::size_t size,
                                  base_code* out, std::size_t& written) {
    switch (decoder) {
#ifdef KEYDIST_X86
        case base_decoder::avx2:
            return decode_lines_avx2(text, size, out, written);
        case base_decoder::ssse3:
            return decode_lines_ssse3(text, size, out, written);
#endif
        default:
            return decode_lines_scalar(text, size, out, written);
    }
}

std::size_t decode_plain_lines(const unsigned char* text, std::size_t size, base_code* out,
                               std::size_t& written) {
#ifdef KEYDIST_X86
    if (size >= 16) {
        // AVX2 is asked for first: processors that have it have SSSE3 too, so the other order
        // would never reach the wider path.
        if (__builtin_cpu_supports("avx2")) return decode_lines_avx2(text, size, out, written);
        if (__builtin_cpu_supports("ssse3")) return decode_lines_ssse3(text, size, out, written);
    }
#endif
    return decode_lines_scalar(text, size, out, written);
}

std::size_t decode_plain_bases(const unsigned char* text, std::size_t size, base_code* out) {
#ifdef KEYDIST_X86
    // Runs shorter than a register gain nothing from the vector paths.
    if (size >= 16) {
        // With 16 to 31 bytes the 32-byte loop does not run, and decode_avx2 goes straight to its
        // 16-byte step.
        if (__builtin_cpu_supports("avx2")) return decode_avx2(text, size, out);
        if (__builtin_cpu_supports("ssse3")) return decode_ssse3(text, size, out);
    }
#endif
    return decode_scalar(text, size, out);
}

}  // namespace keydist
