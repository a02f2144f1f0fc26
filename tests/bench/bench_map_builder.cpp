// The map builder as a program: time, peak resident memory and output size
// of one build of a grid city of N x N streets (N = 50, 100, 200) and of the
// Monaco extract. Each build runs in a child process, so that its peak
// memory is its own; time is wall-clock time of the whole run.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "grid_extract.h"

namespace {

std::string make_dir() {
    char name[] = "/tmp/bench_map_builder_XXXXXX";
    return mkdtemp(name) ? name : "/tmp";
}

struct Build_run {
    bool ok = false;
    double seconds = 0;
    double peak_rss_mb = 0;
    double output_mb = 0;
};

Build_run build(const std::string& input, const std::string& output) {
    Build_run run;
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        execl(MAP_BUILDER_PATH, "map_builder", "--quiet", input.c_str(), output.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid)
        return run;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    run.peak_rss_mb = double(usage.ru_maxrss) / 1024.0;
    struct stat st {};
    if (stat(output.c_str(), &st) == 0)
        run.output_mb = double(st.st_size) / (1024.0 * 1024.0);
    return run;
}

void report(benchmark::State& state, const Build_run& run) {
    if (!run.ok) {
        state.SkipWithError("map_builder failed");
        return;
    }
    state.SetIterationTime(run.seconds);
    state.counters["peak_rss_MB"] = run.peak_rss_mb;
    state.counters["output_MB"] = run.output_mb;
}

void BM_MapBuilderGrid(benchmark::State& state) {
    const std::string dir = make_dir();
    osm_grid::Grid_options grid;
    grid.n = int(state.range(0));
    const std::string input = dir + "/grid.osm.pbf";
    osm_grid::write_grid_extract(input, grid);
    for (auto _ : state)
        report(state, build(input, dir + "/grid.ndb"));
    state.counters["streets"] = double(2 * grid.n);
    state.counters["houses"] = double((grid.n - 1) * (grid.n - 1));
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_MapBuilderGrid)->Arg(50)->Arg(100)->Arg(200)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void BM_MapBuilderMonaco(benchmark::State& state) {
    const std::string dir = make_dir();
    for (auto _ : state)
        report(state, build(MONACO_EXTRACT_PATH, dir + "/monaco.ndb"));
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_MapBuilderMonaco)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
