// Reading and re-writing a large JSON document: our reader and value model
// against nlohmann::json doing the same work (parse, then pretty print with
// sorted keys and two-space indentation).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "core/model/json_reader.h"
#include "core/model/json_writer.h"

namespace {

// A fixed start value makes the document the same on each run. The state must not be 0, since
// shifts and xors would keep it at 0. Each draw feeds the next, so adding or moving one changes
// the text generated after it.
struct Rng {
  uint64_t s = 0x9E3779B97F4A7C15u;
  uint64_t next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
  }
};

// These are pasted between quotes as they are, so each has to be valid inside a JSON string
// already: the entry with the quote puts quote\"d in the text. Raw UTF-8 bytes and backslash
// escapes both occur.
const char* const kWords[] = {"alpha",
                              "Velquarra",
                              "mod",
                              "runtime",
                              "pak",
                              "caf\xC3\xA9",
                              "\xE6\x97\xA5\xE6\x9C\xAC",
                              "quote\\\"d",
                              "tab\\t",
                              "line\\nfeed",
                              "\\u00e9t\\u00e9",
                              "path\\/to",
                              "Zeta"};

void add_string(std::string& out, Rng& rng) {
  out += '"';
  const int words = 1 + static_cast<int>(rng.next() % 6);
  for (int i = 0; i < words; ++i) {
    if (i) out += ' ';
    out += kWords[rng.next() % (sizeof kWords / sizeof kWords[0])];
  }
  out += '"';
}

void add_number(std::string& out, Rng& rng) {
  switch (rng.next() % 4) {
    case 0:
      out += std::to_string(rng.next() % 100000);
      break;
    case 1:
      // A full 64-bit draw can exceed the signed 64-bit range, so the document holds very large
      // integers too.
      out += std::to_string(rng.next());
      break;
    case 2:
      out += '-';
      out += std::to_string(rng.next() % 1000000);
      break;
    default:
      // Draws of 1234, 5 and 7 give 1234.5e-7.
      out += std::to_string(rng.next() % 10000);
      out += '.';
      out += std::to_string(rng.next() % 1000);
      out += "e-";
      out += std::to_string(rng.next() % 20);
      break;
  }
}

// Declared early because add_object and add_value call each other.
void add_value(std::string& out, Rng& rng, int depth);

void add_object(std::string& out, Rng& rng, int depth) {
  static const char* const kKeys[] = {
      "id",   "name",    "version",     "dependencies", "sha256",           "downloadUrl",
      "Zoom", "authors", "entrypoints", "loadAfter",    "packageSizeBytes", "optional"};
  out += '{';
  // Gives two to eight members, so an object is not empty.
  const int n = 2 + static_cast<int>(rng.next() % 7);
  for (int i = 0; i < n; ++i) {
    if (i) out += ',';
    out += '"';
    out += kKeys[rng.next() % (sizeof kKeys / sizeof kKeys[0])];
    // The index ends each key with a different digit, which keeps keys unique within the object
    // even when the same name is drawn twice.
    out += std::to_string(i);
    out += "\":";
    add_value(out, rng, depth + 1);
  }
  out += '}';
}

void add_value(std::string& out, Rng& rng, int depth) {
  // Beyond depth 5 just picks 0 to 4 remain, which are strings, numbers and literals, so nesting
  // ends. An array at depth 5 can still have elements, but those are at depth 6 and hold no
  // further values.
  const uint64_t pick = rng.next() % (depth > 5 ? 5 : 8);
  switch (pick) {
    case 0:
    case 1:
      add_string(out, rng);
      break;
    case 2:
    case 3:
      add_number(out, rng);
      break;
    case 4:
      // true comes up about half the time, false and null about a quarter each; the second draw
      // happens just when the first does not give true.
      out += (rng.next() & 1) ? "true" : (rng.next() & 1) ? "false" : "null";
      break;
    case 5:
    case 6: {
      out += '[';
      // Zero to five elements, so empty arrays occur.
      const int n = static_cast<int>(rng.next() % 6);
      for (int i = 0; i < n; ++i) {
        if (i) out += ',';
        add_value(out, rng, depth + 1);
      }
      out += ']';
      break;
    }
    default:
      add_object(out, rng, depth);
      break;
  }
}

const std::string& document() {
  static const std::string text = [] {
    Rng rng;
    std::string out = "{\"mods\":[";
    // The size is tested before each object, so the text ends somewhat past 10 MiB.
    for (int i = 0; out.size() < 10 * 1024 * 1024; ++i) {
      if (i) out += ",\n";
      add_object(out, rng, 0);
    }
    out += "],\"schema\":\"vqmods.catalog.v1\"}";
    return out;
  }();
  return text;
}

void BM_VqReadWritePretty(benchmark::State& state) {
  const std::string& text = document();
  for (auto _ : state) {
    auto value = vq::parse_json(text);
    if (!value.ok()) state.SkipWithError(value.error().description.c_str());
    std::string out = vq::write_json_pretty(*value);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_VqReadWritePretty)->Unit(benchmark::kMillisecond);

void BM_NlohmannParseDump(benchmark::State& state) {
  const std::string& text = document();
  for (auto _ : state) {
    // nlohmann::json keeps object members in a sorted map by default, so dump gives sorted keys
    // without an extra step.
    nlohmann::json value = nlohmann::json::parse(text);
    std::string out = value.dump(2);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_NlohmannParseDump)->Unit(benchmark::kMillisecond);

void BM_VqRead(benchmark::State& state) {
  const std::string& text = document();
  for (auto _ : state) {
    auto value = vq::parse_json(text);
    // Passing the address makes the parsed value count as used; its destruction falls inside the
    // timed pass too.
    benchmark::DoNotOptimize(&value);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_VqRead)->Unit(benchmark::kMillisecond);

void BM_NlohmannParse(benchmark::State& state) {
  const std::string& text = document();
  for (auto _ : state) {
    nlohmann::json value = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(&value);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_NlohmannParse)->Unit(benchmark::kMillisecond);

void BM_VqWritePretty(benchmark::State& state) {
  const auto value = vq::parse_json(document());
  for (auto _ : state) {
    std::string out = vq::write_json_pretty(*value);
    benchmark::DoNotOptimize(out.data());
  }
  // Measured against the source text rather than the printed output, which keeps the rate
  // comparable with the reading benchmarks.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * document().size()));
}
BENCHMARK(BM_VqWritePretty)->Unit(benchmark::kMillisecond);

void BM_NlohmannDump(benchmark::State& state) {
  const nlohmann::json value = nlohmann::json::parse(document());
  for (auto _ : state) {
    std::string out = value.dump(2);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * document().size()));
}
BENCHMARK(BM_NlohmannDump)->Unit(benchmark::kMillisecond);

}  // namespace
