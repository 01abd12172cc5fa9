// Start-up time and peak memory of the panel, beside a minimal window of the
// same size with the same menus, each in a fresh process.

#include "line_tap.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace zephra::bench {
namespace {

struct Launch
{
    bool shown = false;
    double seconds = 0;
    long peakKiB = 0;
};

// The environment of this process, with the offscreen platform and the
// given configuration home.
std::vector<std::string> probeEnvironment(const std::string &configHome)
{
    std::vector<std::string> env;
    for (char **entry = environ; *entry; ++entry) {
        if (std::strncmp(*entry, "XDG_CONFIG_HOME=", 16) != 0
            && std::strncmp(*entry, "QT_QPA_PLATFORM=", 16) != 0)
            env.emplace_back(*entry);
    }
    env.push_back("XDG_CONFIG_HOME=" + configHome);
    env.push_back("QT_QPA_PLATFORM=offscreen");
    return env;
}

// Spawns the probe and times it from the spawn to its "shown" line.
Launch launch(const char *mode, const std::vector<std::string> &env)
{
    std::vector<char *> envp;
    for (const std::string &entry : env)
        envp.push_back(const_cast<char *>(entry.c_str()));
    envp.push_back(nullptr);
    char *argv[] = {const_cast<char *>(ZEPHRA_STARTUP_PROBE), const_cast<char *>(mode), nullptr};

    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    Launch result;
    pid_t child = 0;
    const auto begin = Clock::now();
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(out[0]);
        return {};
    }
    std::string said;
    char buffer[64];
    ssize_t got = 0;
    while (said.find('\n') == std::string::npos
           && (got = ::read(out[0], buffer, sizeof buffer)) > 0)
        said.append(buffer, static_cast<size_t>(got));
    const auto end = Clock::now();
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // The child's own VmHWM: a spawned child's ru_maxrss would also count
    // the parent's memory it shared before exec.
    result.shown = std::sscanf(said.c_str(), "shown %ld", &result.peakKiB) == 1;
    result.seconds = std::chrono::duration<double>(end - begin).count();
    return result;
}

void startup(benchmark::State &state, const char *mode)
{
    QTemporaryDir home;
    LineTap line;
    const std::string config = home.path().toStdString() + "/zephra";
    std::filesystem::create_directories(config);
    std::ofstream(config + "/ZEPHRA.SET", std::ios::binary) << std::string("\x01\x00\x00\x00", 4);
    std::ofstream(config + "/ports.conf") << "COM1 = " << line.devicePath() << "\n";
    const auto env = probeEnvironment(home.path().toStdString());
    long peak = 0;
    for (auto _ : state) {
        const Launch run = launch(mode, env);
        if (!run.shown) {
            state.SkipWithError("the window was never shown");
            break;
        }
        state.SetIterationTime(run.seconds);
        peak += run.peakKiB;
    }
    state.counters["peak_kib"]
        = static_cast<double>(peak) / static_cast<double>(state.iterations());
}

void BM_Startup_MinimalWindow(benchmark::State &state)
{
    startup(state, "window");
}

void BM_Startup_Panel(benchmark::State &state)
{
    startup(state, "panel");
}

} // namespace

BENCHMARK(BM_Startup_MinimalWindow)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Startup_Panel)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace zephra::bench
