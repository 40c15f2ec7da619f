/*
 * Holds the command summary as a single constant, joined by the compiler from adjacent literals,
 * and hands it out as a view. Every literal needs its own \n, or two commands would run together
 * on one line. Angle brackets mark required arguments, square brackets optional ones, and dots a
 * repeated one: install-catalog takes one mod id or more, download-catalog-url none or more. The
 * text is written by hand, so a change to a command's arguments has to be repeated here.
 */
#include "cli/help.h"

namespace vq::cli {
namespace {

// Kept byte for byte: scripts and the window compare against it.
constexpr std::string_view kHelpText =
    "vqmodmanager commands:\n"
    "gui\n"
    "launcher-self-test\n"
    "inspect <game-root>\n"
    "manifest <mod-dir>\n"
    "catalog <catalog-json>\n"
    "catalog-url <catalog-url>\n"
    "runtime <runtime-profile-json>\n"
    "manager-release <manager-release-json> [platform-id]\n"
    "manager-release-url <manager-release-url> [platform-id]\n"
    "publishing-contract <publishing-validation-contract-json>\n"
    "publishing-contract-url <publishing-validation-contract-url>\n"
    "support-report <game-root> <catalog-json> <manager-release-json> [platform-id]\n"
    "support-report-url <game-root> <catalog-url> <manager-release-url> [platform-id]\n"
    "update-checks <game-root> <catalog-json> <manager-release-json> [platform-id]\n"
    "update-checks-url <game-root> <catalog-url> <manager-release-url> [platform-id]\n"
    "inspect-runtime <game-root> <runtime-profile-json>\n"
    "states <game-root>\n"
    "catalog-state <game-root> <catalog-json>\n"
    "catalog-state-url <game-root> <catalog-url>\n"
    "launch-plan <game-root> <catalog-json>\n"
    "launch-plan-url <game-root> <catalog-url>\n"
    "install-runtime <game-root> <runtime-profile-json> <source-or-zip> [--sha256 <hex>]\n"
    "install-catalog <game-root> <catalog-json> <artifact-cache-dir> <mod-id> [mod-id ...]\n"
    "install-catalog-url <game-root> <catalog-url> <download-cache-dir> <mod-id> [mod-id ...]\n"
    "download-catalog-url <catalog-url> <download-cache-dir> [mod-id ...]\n"
    "download-plan-url <catalog-url> <download-cache-dir> [mod-id ...]\n"
    "repair-catalog <game-root> <catalog-json> <artifact-cache-dir> [mod-id ...]\n"
    "repair-catalog-url <game-root> <catalog-url> <download-cache-dir> [mod-id ...]\n"
    "uninstall-runtime-framework-url <game-root> <catalog-url>\n"
    "install-framework <game-root> <source-or-zip> [--sha256 <hex>]\n"
    "install-local <game-root> <source-or-zip> [--sha256 <hex>]\n"
    "enable <game-root> <mod-folder>\n"
    "disable <game-root> <mod-folder>\n"
    "mod-config <game-root> <mod-folder>\n"
    "set-mod-config <game-root> <mod-folder> <setting-id> <value>\n"
    "uninstall <game-root> <mod-folder>\n";

}  // namespace

// The view refers to a string literal, so it stays valid for the whole run and callers need not
// copy it.
std::string_view help_text() { return kHelpText; }

}  // namespace vq::cli
