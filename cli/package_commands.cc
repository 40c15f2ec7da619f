#include "cli/package_commands.h"

#include "cli/output.h"
#include "core/install/package_install.h"
#include "core/install/runtime_install.h"
#include "core/model/documents/catalog.h"
#include "core/model/documents/runtime_profile.h"
#include "core/net/url_documents.h"
#include "os/utf.h"

namespace vq::cli {

ManagerError make_missing_runtime_metadata_error() {
  return invalid_catalog("catalog is missing runtime metadata");
}

Status run_install_local(const CommandArgs& args) {
  // The hash is judged before anything is staged; the package's own
  // manifest then decides its id and folder, an existing folder is never
  // replaced and mods.txt is not written.
  // Staging reads the file the hash was checked on.
  VQ_TRY_ASSIGN(std::optional<os::File> hashed, check_sha256_option(args.path(1), args.sha256));
  PackageInstallOptions options;
  options.replace_existing = false;
  options.enable_after_install = false;
  VQ_TRY_ASSIGN(InstalledMod mod,
                install_local_package(args.path(0), args.path(1), options, std::move(hashed)));
  print_json_pretty(write_installed_mod_json(mod));
  return Ok{};
}

Status run_install_framework(const CommandArgs& args) {
  VQ_TRY_ASSIGN(InstalledMod mod,
                install_framework_package(args.path(0), args.path(1), args.sha256));
  print_json_pretty(write_installed_mod_json(mod));
  return Ok{};
}

Status run_install_runtime(const CommandArgs& args) {
  // The profile loads before the installer judges the hash.
  VQ_TRY_ASSIGN(RuntimeProfile profile, load_runtime_profile_from_file(args.path(1)));
  VQ_TRY_ASSIGN(RuntimeInstallReport report,
                install_runtime(args.path(0), profile, args.path(2), args.sha256));
  print_json_pretty(write_runtime_install_report_json(report));
  return Ok{};
}

Status run_uninstall(const CommandArgs& args) {
  VQ_TRY_ASSIGN(ModUninstallReport report,
                uninstall_mod(os::path_from_utf8(args.text(0)), args.text(1)));
  print_json_pretty(write_mod_uninstall_report_json(report));
  return Ok{};
}

Status run_uninstall_runtime_framework_url(const CommandArgs& args) {
  VQ_TRY_ASSIGN(Catalog catalog, load_catalog_from_url(args.text(1)));
  if (!catalog.runtime) return make_missing_runtime_metadata_error();
  VQ_TRY_ASSIGN(
      RuntimeRemovalReport report,
      uninstall_runtime_and_framework(os::path_from_utf8(args.text(0)), *catalog.runtime));
  print_json_pretty(write_runtime_removal_report_json(report));
  return Ok{};
}

}  // namespace vq::cli
