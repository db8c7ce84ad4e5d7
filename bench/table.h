#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "measurement.h"

// The benchmark's table and its targets.

template <typename... Values>
std::string formatted(const char* format, Values... values) {
  char buffer[256];
  std::snprintf(buffer, sizeof buffer, format, values...);
  return buffer;
}

// Prints the table and returns whether every target was met.
bool printTable(const std::vector<Measurement>& all, const std::string& shortLine,
                const std::string& longLine);
