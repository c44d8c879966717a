// Keeps a bench's keys between runs of keysimd (a demonstration key keeps
// its PIN, files and containers): every key's chip, transport and blobs in a
// line-based text file, written to a temporary name and renamed.
#pragma once

#include <string>
#include <vector>

#include "keysim/bench/Bench.h"

namespace keysim {

// A card's file system and transport value as the state file holds them:
// "transportvalue HEX", then per file "file depth kind fid size access0
// access1 sfi descriptor dfname content" followed by its "keyrec type id
// access0 access1 attribute0 attribute1 value tries changed" lines, depth
// first; numbers decimal, bytes in hex, "-" for none.
std::vector<std::string> CardStateLines(const Card& card);

bool SaveBench(const Bench& bench, const std::string& path, std::string* error);
// Adds the saved keys to the bench; false when the file cannot be read or
// is not a state file (the bench is then left as it was).
bool LoadBench(Bench* bench, const std::string& path, std::string* error);

}  // namespace keysim
