// A steady frame of the setup window (a build in progress, the same counts
// every frame) drawn by SDL's software renderer: its time, and how many text
// textures a frame makes once the cache is warm (the goal is none).
// Target (Release): BM_SteadySetupFrame <= 8 ms at 1280 x 720.

#include <SDL.h>
#include <benchmark/benchmark.h>

#include "engine/first_run/Fonts.h"
#include "engine/first_run/SetupWindow.h"

namespace phc::first_run {
namespace {

void BM_SteadySetupFrame(benchmark::State& state) {
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, 1280, 720, 32, SDL_PIXELFORMAT_RGBA8888);
    SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(surface);
    {
        Fonts fonts(PHC_BENCH_FONTS_DIR);
        View view;
        set_phase(view, Phase::CompileModule, "Compiling the game module with your C++ compiler.");
        view.done = 3;
        view.total = 10;
        render(renderer, fonts, view, 1280, 720, 0);
        const size_t warm = fonts.cache_size();
        for (auto _ : state) {
            render(renderer, fonts, view, 1280, 720, 0);
        }
        state.counters["textures_made"] = static_cast<double>(fonts.cache_size() - warm);
        state.counters["cache_entries"] = static_cast<double>(fonts.cache_size());
    }
    SDL_DestroyRenderer(renderer);
    SDL_FreeSurface(surface);
}
BENCHMARK(BM_SteadySetupFrame)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace phc::first_run
