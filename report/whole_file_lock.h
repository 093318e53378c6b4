#pragma once

namespace corvane::report {

// The exclusive lock other runs appending to the same report hold while one
// record goes in. TryLockWhole is false only while another holds it: a file
// system without locks is written as before.
bool TryLockWhole(int fd);
void UnlockWhole(int fd);

}  // namespace corvane::report
