#include "core/net/url_documents.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/model/documents/testing_documents.h"
#include "core/model/documents/testing_errors.h"
#include "os/utf.h"
#include "tests/support/http_server.h"

namespace vq {
namespace {

using testing::CannedResponse;
using testing::error_text;

constexpr const char* kCatalog = R"({
  "schema": "vqmods.catalog.v1",
  "generatedAt": "2024-06-01T12:00:00Z",
  "mods": [{
    "id": "brightsky", "name": "Bright Sky",
    "latest": {"version": "1.2.0", "packageUrl": "https://mods.example.invalid/brightsky.zip",
               "sha256": "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08",
               "targetGameBuild": "18342117", "dependencies": {"velquarra.framework": ">=0.4.0"}}
  }]
})";

constexpr const char* kRelease = R"json({
  "schema": "vqmods.manager-release.v1",
  "generatedAt": "2024-06-01T12:00:00Z",
  "release": {
    "name": "vqmodmanager", "version": "0.1.24", "channel": "stable",
    "platforms": [{"id": "windows-x64", "label": "Windows (64-bit)",
                   "downloadUrl": "https://mods.example.invalid/vqmodmanager.zip",
                   "sha256": "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08"}],
    "catalogUrl": "https://mods.example.invalid/api/v1/catalog.json"
  }
})json";

CannedResponse ok(std::string body) { return {200, {}, std::move(body), std::nullopt, false}; }

// "same" when the document named by URL equals the one read from the file
// (both loaded), else the error text of the first that failed.
template <class T>
std::string compare(const Result<T>& from_url, const Result<T>& from_file) {
  if (!from_url.ok()) return error_text(from_url);
  if (!from_file.ok()) return "file: " + error_text(from_file);
  return *from_url == *from_file ? "same" : "differs";
}

struct Loader {
  const char* name;
  std::string valid;             // a document that validates
  std::string invalid;           // one that reads but does not validate
  std::string validation_error;  // what the validator says about it
  std::function<std::string(const std::string& url, const os::Path& file)> load;
};

std::vector<Loader> loaders() {
  return {
      {"catalog", kCatalog, R"({"schema": "vqmods.catalog.v0", "generatedAt": "g"})",
       "InvalidCatalog: unsupported catalog schema: vqmods.catalog.v0",
       [](const std::string& url, const os::Path& file) {
         return compare(load_catalog_from_url(url), load_catalog_from_file(file));
       }},
      {"manager release", kRelease,
       R"({"schema": "vqmods.manager-release.v2", "generatedAt": "g", "release": {"name": "n",
           "version": "1.0.0", "channel": "c", "platforms": [], "catalogUrl": "u"}})",
       "InvalidCatalog: unsupported manager release schema: vqmods.manager-release.v2",
       [](const std::string& url, const os::Path& file) {
         return compare(load_manager_release_from_url(url), load_manager_release_from_file(file));
       }},
  };
}

class UrlDocumentsTest : public testing::DocumentFileTest {};

// A document named by a file URL or an HTTP URL loads as its file does, and
// the validator's error passes through unchanged.
TEST_F(UrlDocumentsTest, LoadAsTheirFilesDo) {
  testing::TestHttpServer server;
  for (const Loader& loader : loaders()) {
    SCOPED_TRACE(loader.name);
    const os::Path valid = write("valid.json", loader.valid);
    const os::Path invalid = write("invalid.json", loader.invalid);
    server.route("/valid.json", ok(loader.valid));
    server.route("/invalid.json", ok(loader.invalid));
    EXPECT_EQ(loader.load(url_of(valid), valid), "same");
    EXPECT_EQ(loader.load(server.url("/valid.json"), valid), "same");
    EXPECT_EQ(loader.load(url_of(invalid), invalid), loader.validation_error);
    EXPECT_EQ(loader.load(server.url("/invalid.json"), invalid), loader.validation_error);
  }
}

// A text that is not the document names the URL as its path; the fetch's
// own failures come through unchanged.
TEST_F(UrlDocumentsTest, FailuresNameTheUrl) {
  testing::TestHttpServer server;
  server.route("/broken.json", ok("<html>not json</html>"));
  server.route("/gone.json", {404, {}, "missing", std::nullopt, false});
  const std::string broken = server.url("/broken.json");
  const os::Path unused = dir_ / "unused.json";
  for (const Loader& loader : loaders()) {
    SCOPED_TRACE(loader.name);
    EXPECT_EQ(loader.load(broken, unused),
              "other: " + broken + ": expected value at line 1 column 1");
    const std::string gone = loader.load(server.url("/gone.json"), unused);
    EXPECT_EQ(gone.rfind("other: " + server.url("/gone.json") + ": ", 0), 0u) << gone;
    EXPECT_EQ(loader.load("ftp://mods.example.invalid/x.json", unused),
              "InvalidCatalog: unsupported download URL scheme: ftp://mods.example.invalid/x.json");
    EXPECT_EQ(loader.load("latest.json", unused),
              "InvalidCatalog: unsupported download URL scheme: latest.json");
  }
  // The error kinds behind those texts.
  auto not_json = load_catalog_from_url(broken);
  ASSERT_FALSE(not_json.ok());
  const auto* json = not_json.error().as<err::InvalidJson>();
  ASSERT_NE(json, nullptr) << format_manager_error(not_json.error());
  EXPECT_EQ(os::path_to_utf8(json->path), broken);
  auto gone = load_manager_release_from_url(server.url("/gone.json"));
  ASSERT_FALSE(gone.ok());
  EXPECT_TRUE(gone.error().is<err::DownloadFailed>()) << format_manager_error(gone.error());
}

#ifndef _WIN32
// A FIFO or a device named as a document, by path or by file URL, is refused
// at once with the path, as a folder is: nothing waits for a writer, and an
// endless device is never read.
TEST_F(UrlDocumentsTest, SpecialFilesAreRefusedBeforeTheyAreRead) {
  const os::Path fifo = dir_ / "catalog.json";
  ASSERT_TRUE(os::create_fifo(fifo).ok());
  for (const os::Path& path : {fifo, os::Path("/dev/zero")}) {
    SCOPED_TRACE(path.string());
    const std::string expected = "other: " + path.string() + ": not a regular file";
    EXPECT_EQ(error_text(load_catalog_from_file(path)), expected);
    EXPECT_EQ(error_text(load_catalog_from_url(url_of(path))), expected);
    EXPECT_EQ(error_text(load_manager_release_from_url(url_of(path))), expected);
    auto refused = load_catalog_from_url(url_of(path));
    ASSERT_FALSE(refused.ok());
    const auto* io = refused.error().as<err::Io>();
    ASSERT_NE(io, nullptr);
    EXPECT_EQ(io->path, path);
  }
  // A folder, as before.
  EXPECT_EQ(error_text(load_catalog_from_url(url_of(dir_.path()))),
            "other: " + dir_.path().string() + ": Is a directory (os error 21)");
}
#endif

}  // namespace
}  // namespace vq
