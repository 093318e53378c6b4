#pragma once

#include <sys/types.h>

#include <string>

#include "base/output_file.h"

namespace corvane {

// OpenOutputFile for the account `account` (OpenOutputFile's is the effective
// one): a link is followed when that account or root owns it. POSIX only.
Result<int> OpenOutputFileFor(const std::string& path, OutputMode mode, uid_t account);

}  // namespace corvane
