// The large catalog the benchmarks share: 2,000 mods with five versions
// each, dependencies on the framework and on other mods, entrypoints and a
// mod-config declaration, a pinned runtime profile, the framework and a
// manager release. Built once and checked to read and validate.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/model/documents/catalog.h"

namespace vq::bench {

// Mod numbers run from 0 to 1999; a benchmark that picks its own ids through mod_id has to stay in
// that range to match catalog entries.
inline constexpr int kMods = 2000;
inline constexpr int kVersionsPerMod = 5;

// One digest fills each sha256 field: package versions, runtime asset, framework and manager.
inline constexpr const char* kSha =
    "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";

// Mod ids and the dependency keys between mods both come from here, so they stay in step.
inline std::string mod_id(int i) { return "mod-" + std::to_string(i); }

// Builds one version object with v as the minor number. For mod 3 and v 2 the version is 1.2.0,
// the package file is mod-3-1.2.0.zip and the size is 4096 + 21 + 2 = 4119 bytes.
inline std::string version_json(int mod, int v) {
  const std::string version = "1." + std::to_string(v) + ".0";
  std::string out = R"({"version": ")" + version + R"(", "targetGameBuild": "18342117",)";
  out += R"( "packageUrl": "https://mods.example.invalid/files/)" + mod_id(mod) + "-" + version +
         R"(.zip", "packageSizeBytes": )" + std::to_string(4096 + mod * 7 + v) + ",";
  out += R"( "sha256": ")" + std::string(kSha) + R"(", "artifactStatus": "published",)";
  out += R"( "downloadEnabled": true, "dependencies": {"velquarra.framework": ">=0.4.0")";
  // Dependencies between mods point at lower numbers, so they form no cycle. Mod 10 at v 3 asks
  // for mod-9 at >=1.0.0 and mod-5 at =1.3.0; that exact version exists because each mod gets the
  // same minor numbers, 0 to 4.
  if (mod > 0) out += R"(, ")" + mod_id(mod - 1) + R"(": ">=1.0.0")";
  if (mod > 1) out += R"(, ")" + mod_id(mod / 2) + R"(": "=1.)" + std::to_string(v) + R"(.0")";
  out += R"(}, "entrypoints": [{"type": "ue4ss-lua", "path": "Scripts/main.lua"},)";
  out += R"( {"type": "pak", "path": "Paks/)" + mod_id(mod) + R"(_P.pak", "optional": true}],)";
  out += R"( "modConfig": {"schema": "vqmods.mod-config.v1", "file": "config/settings.json",)";
  out += R"( "settings": [{"id": "quality", "label": "Quality", "type": "select",)";
  out += R"( "default": "high", "requiresRestart": true, "options": [)";
  out += R"({"value": "low", "label": "Low"}, {"value": "high", "label": "High"}]},)";
  out += R"( {"id": "hud", "label": "HUD \u00e9l\u00e9ments", "type": "select", "default": "",)";
  out += R"( "options": [{"value": "", "label": "Off"}, {"value": "on", "label": "On"}]}]},)";
  // Adding 10 keeps the day at two digits for the minor numbers in use.
  out += R"( "publishedAt": "2024-05-)" + std::to_string(10 + v) + R"(", "status": "approved"})";
  return out;
}

// Assembles the text by hand in one string; line breaks inside the raw strings land between JSON
// tokens, where they are plain whitespace.
inline std::string generated_catalog() {
  std::string out = R"({"schema": "vqmods.catalog.v1", "generatedAt": "2024-06-01T12:00:00Z",
  "apiVersion": "1", "baseUrl": "https://mods.example.invalid",
  "supportedGameBuilds": ["18342117"],
  "runtime": {"schema": "velquarra.runtime-profile.v1", "id": "ue4ss-3.0.1-velquarra-18342117",
    "status": "pinned",
    "runtime": {"id": "ue4ss", "name": "UE4SS", "channel": "stable", "version": "3.0.1",
      "gitSha": "a1b2c3d4e5f6", "buildConfiguration": "Game__Shipping__Win64",
      "upstreamRepository": "https://example.invalid/ue4ss", "upstreamRelease": "v3.0.1"},
    "targetGame": {"name": "Velquarra", "build": "18342117", "engineVersion": "5.1"},
    "asset": {"fileName": "UE4SS_v3.0.1.zip", "sha256": ")" +
                    std::string(kSha) + R"(", "sizeBytes": 4718592,
      "localSourcePath": "runtime/UE4SS_v3.0.1.zip"},
    "installLayout": {"kind": "win64-flat", "gameExecutableDirectory": "Quendrix/Binaries/Win64",
      "modsDirectory": "Quendrix/Binaries/Win64/Mods",
      "modsFile": "Quendrix/Binaries/Win64/Mods/mods.txt",
      "logFile": "Quendrix/Binaries/Win64/UE4SS.log", "requiredFiles": ["dwmapi.dll", "UE4SS.dll"]},
    "managerPolicy": {"installUe4ss": true, "installFramework": true, "exposeUe4ssToUsers": false,
      "allowManualRuntimeSelection": false, "defaultModsPathMode": "ue4ss-mods-folder",
      "baseGameMutationPolicy": "runtime-files-only"},
    "validation": {"lastVerified": "2024-05-01", "evidence": ["evidence/launch.log"]}},
  "framework": {"id": "velquarra.framework", "version": "0.4.2",
    "packageUrl": "https://mods.example.invalid/files/framework.zip", "sizeBytes": 20480,
    "sha256": ")" + std::string(kSha) +
                    R"("},
  "manager": {"name": "vqmodmanager", "version": "0.1.24", "channel": "stable",
    "platform": "windows-x64", "downloadUrl": "https://mods.example.invalid/files/m.zip",
    "sha256": ")" + std::string(kSha) +
                    R"("},
  "mods": [)";
  for (int m = 0; m < kMods; ++m) {
    if (m) out += ",\n";
    out += R"({"id": ")" + mod_id(m) + R"(", "name": "Mod number )" + std::to_string(m) +
           R"(", "summary": "A generated mod.", "authors": ["Ayla", "Brem"], "tags": ["visual"],)";
    out += R"( "detailUrl": "https://mods.example.invalid/mods/)" + mod_id(m) + R"(", "latest": )";
    // The latest entry repeats the highest version, 1.4.0, which also ends the versions array, so
    // each mod carries six version objects and the catalog 12,000.
    out += version_json(m, kVersionsPerMod - 1);
    out += R"(, "versions": [)";
    for (int v = 0; v < kVersionsPerMod; ++v) {
      if (v) out += ", ";
      out += version_json(m, v);
    }
    out += "]}";
  }
  out += "]}\n";
  return out;
}

// The text is built on the first call and kept for the process, so later calls return the same
// string. Calling it before a timed loop keeps the building out of the measurement.
inline const std::string& catalog_text() {
  static const std::string text = [] {
    std::string t = generated_catalog();
    auto c = vq::read_record_document(t, vq::catalog_decl());
    if (!c.ok()) {
      std::fprintf(stderr, "generated catalog does not read: %s\n",
                   vq::format_json_read_error(c.error()).c_str());
      std::abort();
    }
    // Validation needs the record that a successful read gives, so it comes second. Aborting on
    // failure lets callers use the text without testing it again.
    if (auto s = vq::validate_catalog(*c); !s.ok()) {
      std::fprintf(stderr, "generated catalog is invalid: %s\n",
                   vq::format_manager_error(s.error()).c_str());
      std::abort();
    }
    return t;
  }();
  return text;
}

}  // namespace vq::bench
