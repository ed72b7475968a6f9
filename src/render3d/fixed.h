// SPDX-License-Identifier: MIT
// Signed 32-bit arithmetic as the fixed-point code needs it: products and sums
// wrap modulo 2^32 (never undefined), shifts of negative values are arithmetic,
// divisions truncate toward zero.
#pragma once
#include <cstdint>

namespace ag::fixed {

inline int32_t add(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t sub(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
inline int32_t mul(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
// Truncating division; the one quotient that does not fit (INT32_MIN / -1)
// wraps like the negation.
inline int32_t div(int32_t n, int32_t d) {
    if (d == -1) return sub(0, n);
    return n / d;
}

}  // namespace ag::fixed
