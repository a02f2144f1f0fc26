// The demo map drawn by map_render's renderer: frames per second of an
// 800 x 480 view of Monaco at three scales in 2D and 3D (each frame a full
// render pass), and the first frame after opening the map (fresh engine
// caches: the map, its decoded blocks and the glyphs are read anew).

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "map_renderer.h"

namespace {

const std::string app_dir = MAP_RENDER_APP_DIR;

map_render::Render_options monaco_view(double scale, bool perspective) {
    map_render::Render_options o;
    o.lat = 43.7384;
    o.lon = 7.4246;
    o.scale = scale;
    o.perspective = perspective;
    return o;
}

void BM_MapRenderFrame(benchmark::State& state) {
    navcore::Product_props props;
    navcore::read_json_properties_file(app_dir + "/default.props", props);
    map_render::Map_renderer renderer({app_dir + "/maps/monaco.ndb"}, props, app_dir);
    const map_render::Render_options view = monaco_view(double(state.range(0)), state.range(1) != 0);
    renderer.draw(view);
    for (auto _ : state)
        benchmark::DoNotOptimize(renderer.draw(view));
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MapRenderFrame)
    ->ArgNames({"scale", "3d"})
    ->ArgsProduct({{2000, 8000, 25000}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_MapRenderFirstFrame(benchmark::State& state) {
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        navcore::Product_props props;
        navcore::read_json_properties_file(app_dir + "/default.props", props);
        map_render::Map_renderer renderer({app_dir + "/maps/monaco.ndb"}, props, app_dir);
        benchmark::DoNotOptimize(renderer.draw(monaco_view(8000, false)));
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}
BENCHMARK(BM_MapRenderFirstFrame)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

}  // namespace
