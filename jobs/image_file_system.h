#pragma once

#include <sys/types.h>

#include <cstdio>
#include <ctime>
#include <string>

// The platform's part of ImageFile: image_file_system.cpp (POSIX) and
// image_file_system_windows.cpp.
namespace corvane {

// Opens the file at `path` for binary reading, without waiting on it should it
// be something else than a regular file (the caller checks what it opened
// before it reads). nullptr, with errno set, when it does not open.
std::FILE* OpenForReading(const std::string& path);

// The open file's size and last change, as finely as the file system keeps it.
bool FileState(std::FILE* file, off_t& size, timespec& change);

}  // namespace corvane
