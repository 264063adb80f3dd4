/*
 * Tests the page table against the build's embedded fixture folder: every file comes back byte for
 * byte, lookups follow the documented order and fall back to index.html, misses are logged at
 * debug level, and an empty table or a corrupt row gives an error. Content types are checked from
 * file names alone.
 */
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "config/page_table.hpp"

namespace kx4800::core {
namespace {

namespace fs = std::filesystem;

std::string read_fixture(const std::string& relative) {
  std::ifstream in(fs::path(KX4800_FIXTURE_PAGES) / relative, std::ios::binary);
  // A missing fixture file reads as an empty string, so its comparison fails instead of throwing.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(PageTable, EveryFileOfTheFolderIsEmbeddedAndComesBackByteForByte) {
  std::size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(KX4800_FIXTURE_PAGES)) {
    if (entry.is_regular_file()) ++files;
  }
  const PageTable table(embedded_page_files());
  // The row count must equal the folder's regular files, so a file left out of the build or an
  // extra row fails.
  ASSERT_EQ(table.rows().size(), files);
  for (const PageFile& row : table.rows()) {
    SCOPED_TRACE(row.path);
    ASSERT_TRUE(row.path.starts_with('/'));
    auto served = table.serve(row.path);
    ASSERT_TRUE(served.has_value()) << served.error();
    EXPECT_EQ(served->path, row.path);
    EXPECT_EQ(served->body, read_fixture(std::string(row.path.substr(1))));
  }
}

TEST(PageTable, ResolvesInLookupOrderAndFallsBackToIndex) {
  struct Case {
    std::string request;
    std::string answered_by;
  };
  // Each pair is a request and the row expected to answer it; encoded separators, dot segments and
  // embedded NUL bytes are compared literally, find no row and get the fallback.
  const Case cases[] = {
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/settings", "/settings.html"},
      {"/settings.html", "/settings.html"},
      {"/factory-reset", "/factory-reset.html"},
      {"settings", "/settings.html"},  // the leading "/" is optional
      {"/docs", "/docs/index.html"},
      {"/_app/version.json", "/_app/version.json"},
      {"/empty.js", "/empty.js"},
      {"/nowhere", "/index.html"},
      {"/projects/42", "/index.html"},
      {"//settings", "/index.html"},  // only one leading "/" is dropped
      {"/Settings", "/index.html"},   // exact, case-sensitive
      // Nothing outside the table is reachable, however the path is spelled.
      {"/../page_table_test.cpp", "/index.html"},
      {"/docs/../settings.html", "/index.html"},
      {"/..%2Fpage_table_test.cpp", "/index.html"},
      {"/docs%2Findex.html", "/index.html"},
      {"/_app%2fversion.json", "/index.html"},
      {std::string("/settings\0.html", 15), "/index.html"},
      {std::string("/settings.html\0", 15), "/index.html"},
      {"/etc/passwd", "/index.html"},
  };
  const PageTable table(embedded_page_files());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    const PageFile* row = table.resolve(c.request);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->path, c.answered_by);
  }
}

TEST(PageTable, LogsEachMissAtDebugNamingThePathAndTheNextTry) {
  std::ostringstream out;
  auto logger =
      std::make_shared<spdlog::logger>("test", std::make_shared<spdlog::sinks::ostream_sink_st>(out));
  logger->set_pattern("%l %v");
  logger->set_level(spdlog::level::trace);
  auto previous = spdlog::default_logger();
  // resolve logs through spdlog's default logger, so the test swaps this one in and restores the
  // previous one before checking.
  spdlog::set_default_logger(logger);

  const PageTable table(embedded_page_files());
  (void)table.resolve("/nowhere");
  (void)table.resolve("/settings");
  spdlog::set_default_logger(previous);

  // "/nowhere" yields three messages and none after the final fallback; "/settings" stops after
  // one miss because "settings.html" exists.
  EXPECT_EQ(out.str(),
            "debug page file \"nowhere\" not found, trying \"nowhere.html\"\n"
            "debug page file \"nowhere.html\" not found, trying \"nowhere/index.html\"\n"
            "debug page file \"nowhere/index.html\" not found, trying \"index.html\"\n"
            "debug page file \"settings\" not found, trying \"settings.html\"\n");
}

TEST(PageTable, TableWithoutIndexFailsInsteadOfServingNothing) {
  // With no rows even index.html is missing, so resolve gives nullptr and serve an error.
  const PageTable empty({});
  EXPECT_EQ(empty.resolve("/"), nullptr);
  EXPECT_FALSE(empty.serve("/").has_value());
}

TEST(PageTable, CorruptRowIsAnErrorNotGarbage) {
  // These bytes are not a Brotli stream, so decompression fails whatever size the row records, and
  // serve answers an error instead of a body.
  const PageFile rows[] = {{"/index.html", "not brotli at all", 40}};
  const PageTable table(rows);
  EXPECT_FALSE(table.serve("/").has_value());
}

TEST(ContentType, FollowsTheFileName) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"/index.html", "text/html"},
      {"/_app/immutable/chunks/4bSn73QG.js", "text/javascript"},
      {"/_app/immutable/assets/0.DTwFvd4_.css", "text/css"},
      {"/__data.json", "application/json"},
      {"/favicon.png", "image/png"},
      {"/_app/immutable/assets/geist-latin-wght-normal.BgDaEnEv.woff2", "font/woff2"},
      {"/noextension", "application/octet-stream"},
      {"/dir.html/file", "application/octet-stream"},
      {"/.html", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(content_type_for(path), type) << path;
}

}  // namespace
}  // namespace kx4800::core
