/*
 * Builds one shared declaration of the entrypoint record and sends the single reader, the list
 * reader and the writer through it, so JSON keys and defaults stay the same in both directions.
 */
#include "core/model/documents/mod_entrypoint.h"

#include <utility>

namespace vq {

std::string_view entrypoint_type_name(EntrypointType type) {
  return enum_name(kEntrypointTypes, type);
}

const RecordDecl<ModEntrypoint>& mod_entrypoint_decl() {
  // Built once, on the first call. Field order matters: it is also the order of the array form,
  // [type, path, optional].
  static const RecordDecl<ModEntrypoint> decl(
      "ModEntrypoint",
      {
          required_field("type", &ModEntrypoint::type, enumeration(kEntrypointTypes)),
          required_field("path", &ModEntrypoint::path, text()),
          defaulted_field("optional", &ModEntrypoint::optional, boolean()),
      });
  return decl;
}

JsonRead<ModEntrypoint> read_mod_entrypoint(JsonReader& reader) {
  return read_record(reader, mod_entrypoint_decl());
}

JsonRead<std::vector<ModEntrypoint>> read_entrypoint_list(JsonReader& reader) {
  std::vector<ModEntrypoint> entrypoints;
  if (!list(record(mod_entrypoint_decl())).read(reader, entrypoints)) return reader.take_error();
  return entrypoints;
}

JsonValue write_mod_entrypoint_json(const ModEntrypoint& entrypoint) {
  return write_record(mod_entrypoint_decl(), entrypoint);
}

}  // namespace vq
