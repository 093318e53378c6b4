// The program's ThreadSanitizer suppressions (scripts/sanitizers/tsan.supp),
// built in, so a test program run by hand gets them too, and so a test can
// hand them to a program it starts.
#include "tsan_suppressions.h"

extern "C" const char* __tsan_default_suppressions() { return kTsanSuppressions; }
