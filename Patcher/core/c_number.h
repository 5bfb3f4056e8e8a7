#pragma once
// Decimal text to double in the "C" locale, whatever the process locale is
// (platform backend: the runtimes name their locale-taking strtod differently).

// As strtod: `end` receives the first byte not converted; errno is ERANGE when
// the value is out of range.
double strtodInCLocale(const char* text, char** end);
