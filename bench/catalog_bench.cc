// Loading a large catalog: strict reading into the catalog records plus
// validation, and writing it back as pretty JSON, against nlohmann::json
// parsing the same text and dumping it with two-space indentation.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <string>

#include "bench/generated_catalog.h"
#include "core/model/documents/catalog.h"
#include "core/model/json_writer.h"

namespace {

using vq::bench::catalog_text;

// The read result is dereferenced without a test because catalog_text has already read and
// validated this same text and aborts the run if either step fails.
void BM_CatalogReadValidate(benchmark::State& state) {
  const std::string& text = catalog_text();
  for (auto _ : state) {
    auto catalog = vq::read_record_document(text, vq::catalog_decl());
    auto status = vq::validate_catalog(*catalog);
    benchmark::DoNotOptimize(status.ok());
  }
  // The rate is based on the input text, so the benchmarks that read and those that also write can
  // be compared by bytes of catalog.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_CatalogReadValidate)->Unit(benchmark::kMillisecond);

void BM_CatalogReadValidateWritePretty(benchmark::State& state) {
  const std::string& text = catalog_text();
  for (auto _ : state) {
    auto catalog = vq::read_record_document(text, vq::catalog_decl());
    auto status = vq::validate_catalog(*catalog);
    benchmark::DoNotOptimize(status.ok());
    // Writing builds a JsonValue tree first and then prints it to text; the two steps are timed
    // separately further down.
    std::string out = vq::write_json_pretty(vq::write_catalog_json(*catalog));
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_CatalogReadValidateWritePretty)->Unit(benchmark::kMillisecond);

// Parses into a generic value without catalog records or validation, so it does less checking than
// the catalog benchmarks above.
void BM_NlohmannParseDump(benchmark::State& state) {
  const std::string& text = catalog_text();
  for (auto _ : state) {
    nlohmann::json value = nlohmann::json::parse(text);
    std::string out = value.dump(2);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_NlohmannParseDump)->Unit(benchmark::kMillisecond);

// The two halves of writing back, for locating the cost.
void BM_CatalogWriteValue(benchmark::State& state) {
  // Reading happens before the loop, so the timing covers building the JsonValue and freeing it.
  auto catalog = vq::read_record_document(catalog_text(), vq::catalog_decl());
  for (auto _ : state) {
    vq::JsonValue value = vq::write_catalog_json(*catalog);
    benchmark::DoNotOptimize(value.size());
  }
}
BENCHMARK(BM_CatalogWriteValue)->Unit(benchmark::kMillisecond);

void BM_CatalogPrintPretty(benchmark::State& state) {
  auto catalog = vq::read_record_document(catalog_text(), vq::catalog_decl());
  // The tree is built once and reused, which leaves just the printing to text inside the loop.
  const vq::JsonValue value = vq::write_catalog_json(*catalog);
  for (auto _ : state) {
    std::string out = vq::write_json_pretty(value);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_CatalogPrintPretty)->Unit(benchmark::kMillisecond);

}  // namespace
