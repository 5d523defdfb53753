// The instruction-set level of a kernel translation unit. Every string
// family is compiled once per level, the build setting ZYN_LEVEL to the
// level's namespace (ssse3, avx2 or avx512) and ZYN_LEVEL_AVX2 /
// ZYN_LEVEL_AVX512 to what it may use. Including this header opens the
// level's target region for the rest of the unit: everything defined after
// it may use the level's instructions, everything included before it (the
// standard library, the frame headers) stays at the build's SSSE3 floor, so
// no inline function compiled for a wider level can be picked by the linker
// for code that runs on a narrower one. Hence: include it last, define
// every name with external linkage inside namespace zyn::ZYN_LEVEL, and end
// the unit with frame/level_end.h (clang's region must be closed).
#ifndef ZYNCH_FRAME_LEVEL_H
#define ZYNCH_FRAME_LEVEL_H

// What the kernels' own headers need, included before the region opens.
#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <type_traits>

#if !defined(ZYN_LEVEL) || !defined(ZYN_LEVEL_AVX2) || !defined(ZYN_LEVEL_AVX512)
#error "a kernel unit is compiled once per level (see CMakeLists.txt)"
#endif

// GCC's target pragma holds to the end of the unit; clang has none and marks
// every function that follows through an attribute region instead, which
// frame/level_end.h closes. (GCC does not expand macros in the pragma.)
#if ZYN_LEVEL_AVX512 && defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,bmi,bmi2,lzcnt,popcnt,avx512f,avx512bw,avx512vl"))), \
                             apply_to = function)
#elif ZYN_LEVEL_AVX2 && defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,bmi,bmi2,lzcnt,popcnt"))), apply_to = function)
#elif ZYN_LEVEL_AVX512
#pragma GCC target("avx2,bmi,bmi2,lzcnt,popcnt,avx512f,avx512bw,avx512vl")
#elif ZYN_LEVEL_AVX2
#pragma GCC target("avx2,bmi,bmi2,lzcnt,popcnt")
#endif

// Headers with inline code check this, so that they are never compiled
// inside a region.
#define ZYN_LEVEL_REGION 1

// Whether the address sanitizer is on: GCC tells with a macro, clang
// through __has_feature. Scans that read aligned blocks past the end of a
// zero-terminated string (never past its page) load them unchecked, and the
// sanitizer cannot inline such a function into checked code, so
// ZYN_INLINE_UNCHECKED forces the inlining only where it is off.
#if defined(__SANITIZE_ADDRESS__)
#define ZYN_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZYN_ADDRESS_SANITIZER 1
#endif
#endif
#ifdef ZYN_ADDRESS_SANITIZER
#define ZYN_INLINE_UNCHECKED inline
#else
#define ZYN_INLINE_UNCHECKED [[gnu::always_inline]] inline
#endif

#endif
