// A file of a mod that the game loads: its kind, its path inside the mod's
// folder, and whether a package may lack it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/model/json_reader.h"
#include "core/model/json_value.h"
#include "core/model/record_reader.h"

namespace vq {

enum class EntrypointType { ue4ss_lua, ue4ss_cpp, pak };

inline constexpr EnumVariant<EntrypointType> kEntrypointTypes[] = {
    {"ue4ss-lua", EntrypointType::ue4ss_lua},
    {"ue4ss-cpp", EntrypointType::ue4ss_cpp},
    {"pak", EntrypointType::pak},
};

struct ModEntrypoint {
  EntrypointType type = EntrypointType::ue4ss_lua;
  std::string path;  // relative to the mod's folder
  bool optional = false;

  friend bool operator==(const ModEntrypoint&, const ModEntrypoint&) = default;
};

// "ue4ss-lua", "ue4ss-cpp" or "pak".
std::string_view entrypoint_type_name(EntrypointType type);

const RecordDecl<ModEntrypoint>& mod_entrypoint_decl();

JsonRead<ModEntrypoint> read_mod_entrypoint(JsonReader& reader);
JsonRead<std::vector<ModEntrypoint>> read_entrypoint_list(JsonReader& reader);

JsonValue write_mod_entrypoint_json(const ModEntrypoint& entrypoint);

}  // namespace vq
