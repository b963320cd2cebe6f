// Which form of a function with a fast path runs. Each such function has a plain form,
// compiled everywhere and the readable statement of what it does, and an SSE2 form where the
// processor has SSE2; both are built side by side, so that one test holds them to the same
// results on every machine that has both.
#pragma once

#include <initializer_list>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#define QUORBEL_HAS_SSE2 1
#endif

namespace quorbel {

enum class FastPath { Plain, Sse2 };

#if defined(QUORBEL_HAS_SSE2)
inline constexpr bool HasSse2 = true;
#else
inline constexpr bool HasSse2 = false;
#endif

// The form a call runs unless told otherwise. Asked for SSE2 where the processor lacks it, a
// function runs its plain form.
inline constexpr FastPath FastestPath = HasSse2 ? FastPath::Sse2 : FastPath::Plain;

} // namespace quorbel
