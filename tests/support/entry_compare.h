// Comparing and printing sample table entries in assertions.
#pragma once

#include <ostream>

#include "conversion.h"

inline bool operator==(const sample_entry& a, const sample_entry& b) {
    return a.position == b.position && a.mark == b.mark && a.space == b.space;
}

inline void PrintTo(const sample_entry& e, std::ostream* os) {
    *os << "(" << e.position << "," << e.mark << "," << e.space << ")";
}
