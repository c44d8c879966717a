// Keeps a bench's keys between runs of keysimd (a demonstration key keeps
// its PIN, files and containers): every key's chip, transport and blobs in a
// line-based text file, written to a temporary name and renamed.
#pragma once

#include <string>

#include "keysim/bench/Bench.h"

namespace keysim {

bool SaveBench(const Bench& bench, const std::string& path, std::string* error);
// Adds the saved keys to the bench; false when the file cannot be read or
// is not a state file (the bench is then left as it was).
bool LoadBench(Bench* bench, const std::string& path, std::string* error);

}  // namespace keysim
