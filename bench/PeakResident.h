#pragma once

// The process's peak resident bytes (VmHWM), which unlike getrusage's figure
// leaves out the memory of the program that started it; -1 when unknown.

#include <fstream>
#include <string>

namespace VornelinkBench {

inline long long PeakResidentBytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6)) * 1024;
  return -1;
}

}  // namespace VornelinkBench
