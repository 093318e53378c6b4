/*
 * Locks through LockFileEx without waiting; errors other than a lock violation count as success.
 */
#include "report/whole_file_lock.h"

#include <io.h>
#include <windows.h>

namespace corvane::report {

bool TryLockWhole(int fd) {
  OVERLAPPED from{};
  return ::LockFileEx(reinterpret_cast<HANDLE>(::_get_osfhandle(fd)),
                      LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &from) ||
         ::GetLastError() != ERROR_LOCK_VIOLATION;
}

void UnlockWhole(int fd) {
  // The range must match the locked one: offset zero, same length.
  OVERLAPPED from{};
  ::UnlockFileEx(reinterpret_cast<HANDLE>(::_get_osfhandle(fd)), 0, MAXDWORD, MAXDWORD, &from);
}

}  // namespace corvane::report
