// Reading a number the way the user typed it, whatever the system's locale says.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace quorbel {

// Takes the leading numeric part of the text: an optional sign, digits with "." as the
// decimal point, an optional exponent ("1e2" is 100). Blanks inside that part are skipped
// (" 5 0" is 50). A text that does not begin with a number reads as 0 ("abc", "", "inf",
// "0x1A" reads 0). A number beyond the double range reads as an infinity of its sign, so
// that range checks reject it; one too small to hold reads as 0.
double readNumber(std::string_view text);

// readNumber's own way, which it takes where the standard library has no floating-point
// from_chars (libc++ before version 20, Apple's among them): the same double for every text,
// the nearest to the number typed, a tie going to the even one.
double readNumberByOwnCode(std::string_view text);

// Whether the numbers of the texts, each read as readNumber reads it, add up to exactly
// total as decimal numbers: "33.4", "33.3" and "33.3" do, although their nearest doubles
// do not. Exact for any number of digits; exponents beyond 10^15 count as 10^15.
bool addUpExactly(std::span<const std::string> texts, long long total);

} // namespace quorbel
