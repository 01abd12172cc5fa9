// Runs the benchmarks inside a Qt application on the offscreen platform.

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cstdlib>

int main(int argc, char *argv[])
{
    // The emulated line (bench/run.sh preloads it) is for this process only:
    // the programs the start-up benchmark spawns start as they would anyway.
    unsetenv("LD_PRELOAD");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("zephra"));
    QApplication::setStyle(QStringLiteral("Fusion"));

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
