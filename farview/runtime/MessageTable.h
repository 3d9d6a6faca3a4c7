#pragma once

#include <cstddef>
#include <cstdint>

// The row of a window's message table that takes this message, or null.
// Rows are anything with a `message` number; the tables are short, so a
// walk in table order is all it takes.
template <typename Row, std::size_t N>
const Row* FindMessageRow(const Row (&rows)[N], uint32_t message)
{
    for (const Row& row : rows) {
        if (row.message == message)
            return &row;
    }
    return nullptr;
}
