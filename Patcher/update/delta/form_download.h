#pragma once
// A file fetched in a cheaper form and rebuilt on disk: the form is
// downloaded beside the file (resumed, bounded by its listed size, checked
// against its digest), decoded into the file's part file (a patch against the
// file on disk, which stays in place until the new one takes its place), and
// the result moved into place only when its size and digest are the listed
// ones.

#include <filesystem>
#include <string>

#include "update/steps/step_context.h"

class ProgressTracker;
struct FileEntry;
struct FileForm;

// True when `destination` now holds the listed file. On false nothing was
// placed, the part files are gone (but the download's own part, for a
// download cut short), and `cause` says why, for the debug log.
bool fetchInForm(const StepContext& context, const FileEntry& entry, const FileForm& form,
                 const std::filesystem::path& destination, ProgressTracker& tracker, std::string& cause);
