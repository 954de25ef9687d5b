#pragma once
// Builds the seed database that the application package ships: an SQLite file whose
// tables come from a schema file of SQL statements.
#include <filesystem>
#include <optional>
#include <string>

namespace seed {

// Runs every statement of `schema` against a fresh database and moves the result to
// `output`. A file already at `output` is replaced only when the whole schema ran and
// created at least one table, so a bad schema never leaves a half-built seed behind.
// Answers none on success, or a text that says what went wrong.
std::optional<std::string> buildSeedDatabase(const std::filesystem::path& schema,
                                             const std::filesystem::path& output);

}  // namespace seed
