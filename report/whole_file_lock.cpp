/*
 * Uses flock without waiting; errors other than EWOULDBLOCK count as having the lock.
 */
#include "report/whole_file_lock.h"

#include <sys/file.h>

#include <cerrno>

namespace corvane::report {

bool TryLockWhole(int fd) { return ::flock(fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK; }

void UnlockWhole(int fd) { ::flock(fd, LOCK_UN); }

}  // namespace corvane::report
