#pragma once

#include <string>

namespace corvane {

// True when both paths exist and name the same file (device and inode, or the
// system's file identity), whatever their spellings.
bool SameFile(const std::string& a, const std::string& b);

}  // namespace corvane
