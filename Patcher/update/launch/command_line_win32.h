#pragma once
// One argument of a Windows command line as the started program's
// CommandLineToArgvW (or its C runtime) reads it back.

#include <string>

#include "core/text.h"

// In quotes when it is empty or holds a blank or a quote (a folder such as
// "C:\Program Files\Korvale"), with the backslashes before a quote doubled.
std::wstring quotedArgument(const WideString& argument);
