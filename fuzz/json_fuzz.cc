// Reads arbitrary bytes as a JSON value and as a small declared record.
// Whatever the input, reading must end in a value or a reading error whose
// position lies inside the text; a value that reads must come back equal
// after being written and read again.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/json_reader.h"
#include "core/model/json_writer.h"
#include "core/model/record_reader.h"

namespace {

enum class Kind { lua, cpp, pak };
// Pairs each accepted spelling with its Kind; the "type" field of Entry is declared through this
// table.
constexpr vq::EnumVariant<Kind> kKinds[] = {
    {"ue4ss-lua", Kind::lua}, {"ue4ss-cpp", Kind::cpp}, {"pak", Kind::pak}};

struct Entry {
  Kind type{};
  std::string path;
  bool optional = false;
};

// The function-local static is built on the first call, so later fuzzer runs share one declaration
// and the returned reference stays valid.
const vq::RecordDecl<Entry>& entry_decl() {
  static const vq::RecordDecl<Entry> decl(
      "Entry", {
                   vq::required_field("type", &Entry::type, vq::enumeration(kKinds)),
                   vq::required_field("path", &Entry::path, vq::text()),
                   vq::defaulted_field("optional", &Entry::optional, vq::boolean()),
               });
  return decl;
}

struct Doc {
  std::string id;
  std::optional<uint64_t> size;
  std::vector<std::string> tags;
  std::map<std::string, std::string> deps;
  std::vector<Entry> entries;
  std::optional<Entry> main;
};

// Mixes required, optional and defaulted fields over text, numbers, lists, maps and nested
// records, so that one document can reach all these readers. The size is declared with two names.
const vq::RecordDecl<Doc>& doc_decl() {
  static const vq::RecordDecl<Doc> decl(
      "Doc", {
                 vq::required_field("id", &Doc::id, vq::text()),
                 vq::optional_field({"packageSizeBytes", "sizeBytes"}, &Doc::size, vq::u64()),
                 vq::defaulted_field("tags", &Doc::tags, vq::list(vq::text())),
                 vq::defaulted_field("deps", &Doc::deps, vq::text_map(vq::text())),
                 vq::defaulted_field("entries", &Doc::entries, vq::list(vq::record(entry_decl()))),
                 vq::optional_field("main", &Doc::main, vq::record(entry_decl())),
             });
  return decl;
}

void check_position(std::string_view text, const vq::JsonReadError& e) {
  uint64_t lines = 1;
  for (char c : text) lines += c == '\n';
  if (e.description.empty() || e.line < 1 || e.line > lines || e.column > text.size()) {
    __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  auto value = vq::parse_json(text);
  if (!value.ok()) {
    check_position(text, value.error());
  } else {
    const std::string compact = vq::write_json_compact(*value);
    const std::string pretty = vq::write_json_pretty(*value);
    // Both layouts must read back to an equal value, and writing the compact one again must give
    // the same bytes.
    auto again = vq::parse_json(compact);
    auto again_pretty = vq::parse_json(pretty);
    if (!again.ok() || !again_pretty.ok()) __builtin_trap();
    if (!(*again == *value) || !(*again_pretty == *value)) __builtin_trap();
    if (vq::write_json_compact(*again) != compact) __builtin_trap();
  }

  // Runs whether or not the text parsed above, since the record reader reports error positions of
  // its own.
  auto doc = vq::read_record_document(text, doc_decl());
  if (!doc.ok()) {
    check_position(text, doc.error());
  } else {
    // Doc declares no operator==, so the two reads are compared through their compact text.
    const std::string written = vq::write_json_compact(vq::write_record(doc_decl(), *doc));
    auto again = vq::read_record_document(written, doc_decl());
    if (!again.ok()) __builtin_trap();
    if (vq::write_json_compact(vq::write_record(doc_decl(), *again)) != written) __builtin_trap();
  }
  return 0;
}
