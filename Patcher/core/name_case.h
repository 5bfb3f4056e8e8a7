#pragma once
// File names as the platform's file system compares them. NTFS takes two names
// for one when their letters match in its upper-case table, which covers all
// of Unicode ("Été" and "éTÉ", "ſ" and "S"); the file systems of the POSIX
// platforms tell case apart, where only the ASCII letters are folded, so that
// a release's names compare alike on every platform as far as they can.

#include <string>

// A UTF-8 name in the form that compares equal for every spelling the file
// system takes for the same name: on Windows its letters upper-cased as NTFS
// does, then the ASCII ones lowered (so that an ASCII name folds as it does
// everywhere); elsewhere, and for bytes that are not UTF-8, the ASCII letters
// lowered. Only for comparing names, never for naming a file.
std::string foldNameCase(std::string name);
