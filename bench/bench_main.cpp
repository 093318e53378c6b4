#include <benchmark/benchmark.h>

#include <QCoreApplication>

// The benchmarks' main: Qt's event loop is there for the programs they start
// and for the session's signals.
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
