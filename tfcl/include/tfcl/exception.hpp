#pragma once

#include "tfcl/export.hpp"

// The system's exception: one error number, no text. Thrown and caught by
// value; the meaning of a number follows from the operation that threw it.
class TFCL_EXPORT Exception {
public:
    explicit Exception(int number) noexcept : m_number(number) {}

    int number() const noexcept { return m_number; }

private:
    int m_number;
};
