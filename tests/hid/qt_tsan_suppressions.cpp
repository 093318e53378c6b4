// Qt's own locks (QMutex, QSemaphore, QWaitCondition: futexes) are invisible to
// ThreadSanitizer unless Qt itself is built with it, so the hand-overs they
// order (a blocking queued call, a thread's end) show up as races inside Qt.
// Only races with Qt's own code on one side are left out.
extern "C" const char* __tsan_default_suppressions() { return "race:libQt6Core.so.6\n"; }
