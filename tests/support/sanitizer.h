#pragma once

namespace kavelu::testing {

/// Whether this test program is built with the address sanitizer. A test that
/// repeats a whole scenario many times (a process killed at random moments, a corpus
/// of real files) runs fewer rounds there: each costs about ten times as much, and
/// what that build looks for is a memory fault on the paths, which a few rounds
/// walk as surely as many. The plain build runs every round.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool under_address_sanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool under_address_sanitizer = true;
#else
inline constexpr bool under_address_sanitizer = false;
#endif
#else
inline constexpr bool under_address_sanitizer = false;
#endif

}
