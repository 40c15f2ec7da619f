#include "core/install/staging.h"

namespace vq {
namespace {
ManagerError not_yet() { return invalid_argument("not implemented"); }
}  // namespace

Result<std::string> staging_leaf_name() { return not_yet(); }
Result<std::filesystem::path> create_mod_staging_dir(const std::filesystem::path&) {
  return not_yet();
}
std::optional<PackageKind> package_kind(const std::filesystem::path&) { return std::nullopt; }
Result<std::string> package_folder_name(const std::filesystem::path&) { return not_yet(); }
Status stage_mod_package(const std::filesystem::path&, const std::filesystem::path&) {
  return not_yet();
}
Status copy_package_directory(const std::filesystem::path&, const std::filesystem::path&) {
  return not_yet();
}
Status copy_package_tree(const std::filesystem::path&, const std::filesystem::path&,
                         const std::filesystem::path&) {
  return not_yet();
}
Status find_manifest_dirs(const std::filesystem::path&, std::vector<std::filesystem::path>&) {
  return not_yet();
}
Result<LocatedManifest> locate_package_manifest(const std::filesystem::path&, std::string_view,
                                                const std::optional<std::string>&,
                                                const std::optional<std::string>&,
                                                const std::optional<std::string>&) {
  return not_yet();
}
Result<std::string> mod_folder_name_from_dir(const std::filesystem::path&) { return not_yet(); }
Status check_entrypoints_exist(const ModManifest&, const std::filesystem::path&) {
  return not_yet();
}
Result<bool> path_exists(const std::filesystem::path&) { return not_yet(); }
Status remove_path_if_exists(const std::filesystem::path&) { return not_yet(); }
Status copy_file_or_tree(const std::filesystem::path&, const std::filesystem::path&) {
  return not_yet();
}

}  // namespace vq
