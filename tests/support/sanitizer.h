// Whether the test binary (and so the programs it runs, built the same way) uses
// AddressSanitizer, for the few checks that cannot run under it.
#pragma once

namespace keydist {

constexpr bool built_with_address_sanitizer() {
#if defined(__SANITIZE_ADDRESS__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return true;
#else
    return false;
#endif
#else
    return false;
#endif
}

}  // namespace keydist
