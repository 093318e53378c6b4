# Precompiled headers: the standard library's, Qt's and GoogleTest's headers
# are parsed once per build folder instead of once per source file. Each set
# is made by one target, its owner, and every other target names it with
# target_precompile_headers(TARGET REUSE_FROM OWNER). The compilers take a
# precompiled header only when the using file has every macro the header was
# made with, so each owner is the target of its set with the fewest macro
# definitions (Qt's QT_*_LIB ones come with each Qt module a target links);
# GCC says when it falls back to the plain headers (-Winvalid-pch, which CMake
# adds). The sanitizer and fuzzer flags are the same for every target of a
# build folder, so they make no difference.

# The standard library and Qt Core: every layer linking Qt, the programs, the
# simulated device and the test fixtures. Owner: corvane_hid.
set(CORVANE_PCH_CORE
    <algorithm> <array> <atomic> <chrono> <cstdint> <cstring> <filesystem> <functional> <map> <memory>
    <mutex> <optional> <span> <string> <thread> <vector>
    <QObject> <QString> <QThread>)

# CORVANE_PCH_CORE with GoogleTest and what the tests use of Qt Core: the
# test programs. Owner: corvane_gtest_main.
set(CORVANE_PCH_TESTS ${CORVANE_PCH_CORE} <gtest/gtest.h> <QCoreApplication> <QProcess>)

# CORVANE_PCH_CORE with Qt Widgets: the windows. Owner: corvane_dialogkit.
set(CORVANE_PCH_WIDGETS
    ${CORVANE_PCH_CORE} <QApplication> <QComboBox> <QDialog> <QLabel> <QLineEdit> <QPainter> <QPushButton>
    <QWidget>)

# CORVANE_PCH_WIDGETS with GoogleTest and Qt Test: the window tests. Owner:
# corvane_ui_test_main.
set(CORVANE_PCH_WINDOW_TESTS ${CORVANE_PCH_WIDGETS} <gtest/gtest.h> <QTest>)
