#include "core/install/mod_folder_name.h"

#include <string>

#include "core/model/paths.h"
#include "core/model/rules.h"
#include "os/utf.h"

namespace vq {
namespace {

// C0 controls, DEL and the C1 controls: Windows refuses the first group in
// names, and none of them survives a round trip through a text line.
bool has_control_character(std::string_view name) {
  for (size_t pos = 0; pos < name.size();) {
    os::Utf8Char c = os::decode_utf8(name, pos);
    if (c.valid && (c.code_point < 0x20 || (c.code_point >= 0x7F && c.code_point <= 0x9F))) {
      return true;
    }
    pos += c.length == 0 ? 1 : c.length;
  }
  return false;
}

// A `mods.txt` line reads its folder trimmed and takes a leading "#" for a
// comment: such a name could be written but never read back, so every enable
// would append another line and a disable would never take effect.
bool unreadable_in_mods_txt(std::string_view name) {
  return name.front() == '#' || trim_white_space(name).size() != name.size();
}

}  // namespace

Status validate_mod_folder_name(std::string_view name) {
  bool unsafe = is_blank(name) || unreadable_in_mods_txt(name) || name == "." || name == ".." ||
                name.find_first_of("/\\:") != std::string_view::npos ||
                has_control_character(name) || windows_alters_component(name);
  if (unsafe) return unsafe_package_path(std::string(name));
  return Ok{};
}

Result<std::filesystem::path> mod_folder_path(const std::filesystem::path& mods_dir,
                                              std::string_view folder) {
  VQ_TRY(validate_mod_folder_name(folder));
  std::filesystem::path result = mods_dir;
  result /= os::path_from_utf8(folder);
  return result;
}

}  // namespace vq
