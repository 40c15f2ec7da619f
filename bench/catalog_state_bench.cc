// The installed-versus-catalog state of a large install against the work of
// the `catalog` command on the same catalog file: 2,000 catalog mods and a
// game with 500 installed mods (every fourth catalog mod, mixed versions),
// 100 of them with a values file, an unknown mod and a broken manifest.
// Both sides load the catalog from the file and print the pretty JSON.
//
// The catalog file and the game are written once per run into a scratch
// folder under the temporary folder that is removed at exit.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/generated_catalog.h"
#include "core/catalog/catalog_state.h"
#include "core/model/documents/catalog.h"
#include "core/model/json_writer.h"
#include "os/fs.h"
#include "os/process.h"

namespace {

namespace fs = std::filesystem;

constexpr int kInstalledMods = 500;
constexpr int kModsWithValues = 100;

void write_or_abort(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  if (!vq::os::write_file(path, text).ok()) {
    std::fprintf(stderr, "cannot write %s\n", path.string().c_str());
    std::abort();
  }
}

std::string manifest(const std::string& id, const std::string& version) {
  std::string text = R"({"id": ")" + id + R"(", "name": "Installed )" + id + R"(", "version": ")" +
                     version +
                     R"(", "targetGameBuild": "18342117", "entrypoints": [{"type": "ue4ss-lua", )"
                     R"("path": "Scripts/main.lua"}])";
  if (id != "velquarra.framework") {
    text += R"(, "dependencies": {"velquarra.framework": ">=0.4.0"}, )"
            R"("loadAfter": ["velquarra.framework"])";
  }
  return text + "}";
}

const fs::path& scratch() {
  static const fs::path dir = [] {
    fs::path d =
        vq::os::temp_dir() / ("vq-catalog-state-bench-" + std::to_string(vq::os::process_id()));
    const fs::path mods = d / "game" / "Quendrix" / "Binaries" / "Win64" / "Mods";
    write_or_abort(d / "catalog.json", vq::bench::catalog_text());
    write_or_abort(mods / "VelquarraFramework" / "manifest.json",
                   manifest("velquarra.framework", "0.4.2"));
    std::string mods_txt = "VelquarraFramework : 1\n";
    for (int i = 0; i < kInstalledMods; ++i) {
      const std::string folder = "Mod" + std::to_string(i * 4);
      write_or_abort(mods / folder / "manifest.json",
                     manifest(vq::bench::mod_id(i * 4), "1." + std::to_string(i % 5) + ".0"));
      if (i < kModsWithValues) {
        write_or_abort(mods / folder / "config" / "settings.json",
                       R"({"quality": "low", "hud": "on"})");
      }
      mods_txt += folder + (i % 2 ? " : 1\n" : " : 0\n");
    }
    write_or_abort(mods / "Unknown" / "manifest.json", manifest("someone.unknown", "1.0.0"));
    write_or_abort(mods / "Broken" / "manifest.json", "{");
    write_or_abort(mods / "mods.txt", mods_txt);
    std::atexit([] { (void)vq::os::remove_tree(scratch()); });
    return d;
  }();
  return dir;
}

void BM_CatalogCommand(benchmark::State& state) {
  const fs::path catalog_path = scratch() / "catalog.json";
  for (auto _ : state) {
    auto catalog = vq::load_catalog_from_file(catalog_path);
    std::string out = vq::write_json_pretty(vq::write_catalog_json(*catalog));
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_CatalogCommand)->Unit(benchmark::kMillisecond);

void BM_CatalogStateCommand(benchmark::State& state) {
  const fs::path catalog_path = scratch() / "catalog.json";
  const fs::path game = scratch() / "game";
  for (auto _ : state) {
    auto catalog = vq::load_catalog_from_file(catalog_path);
    auto computed = vq::compute_catalog_state(game, *catalog);
    if (!computed.ok()) {
      state.SkipWithError(vq::format_manager_error(computed.error()).c_str());
      break;
    }
    std::string out = vq::write_json_pretty(vq::write_catalog_state_json(*computed));
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_CatalogStateCommand)->Unit(benchmark::kMillisecond);

// The state alone, without loading the catalog or printing.
void BM_ComputeCatalogState(benchmark::State& state) {
  auto catalog = vq::load_catalog_from_file(scratch() / "catalog.json");
  const fs::path game = scratch() / "game";
  for (auto _ : state) {
    auto computed = vq::compute_catalog_state(game, *catalog);
    benchmark::DoNotOptimize(computed.ok());
  }
}
BENCHMARK(BM_ComputeCatalogState)->Unit(benchmark::kMillisecond);

}  // namespace
