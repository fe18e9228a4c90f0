// The lines a batch run prints for one entry: the plain listing (the verdict, a tab, the path;
// a detail between them where one is due) and the JSON object of the machine-readable one.
#pragma once

#include <string>

#include "cli/batch_entry.h"
#include "cli/file_check.h"

namespace kz::cli {

// "VERDICT\tPATH\n", "VERDICT\tbeyond-limit\tPATH\n", "unreadable\tREASON\tPATH\n" or
// "suspect\tROW/HEIGHT\tPATH\n".
std::string ListingLine(const BatchEntry& entry, const FileCheckResult& result);

// {"path":…,"format":…,"verdict":…,"bytes":…,"milliseconds":…,"detail":…,"beyond_limit":…,
//  "strict_only":…} and a line end.
std::string JsonLine(const BatchEntry& entry, const FileCheckResult& result);

// An argument that cannot be checked is an error line on standard error, as it always was.
void ReportArgumentProblem(const BatchEntry& entry, const FileCheckResult& result);

}  // namespace kz::cli
