// The eight rows that the program writes, as the end-to-end tests expect them byte for byte.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <string>

// Row k is a margin of 200 - 3k spaces and the numbers k+1 up to 2k+1 and back down, each
// written as " n "; `line_end` is what the platform's text stream makes of "\n".
inline std::string expected_rows(const std::string &line_end = "\n") {
    const std::array<int, 8> margins = {200, 197, 194, 191, 188, 185, 182, 179};
    const std::array<int, 8> lengths = {203, 206, 209, 212, 215, 221, 228, 235};
    std::string rows;
    for (std::size_t row = 0; row < margins.size(); ++row) {
        std::string line(static_cast<std::size_t>(margins[row]), ' ');
        const int first = static_cast<int>(row) + 1;
        for (int number = first; number <= 2 * first - 1; ++number) {
            line += " " + std::to_string(number) + " ";
        }
        for (int number = 2 * first - 2; number >= first; --number) {
            line += " " + std::to_string(number) + " ";
        }
        EXPECT_EQ(line.size(), static_cast<std::size_t>(lengths[row])) << "row " << row;
        rows += line + line_end;
    }
    return rows;
}
