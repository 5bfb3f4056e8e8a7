/*
 * Folds a name through lowerAscii alone, so "É" and "é" stay different.
 */
#include "core/name_case.h"

#include <utility>

#include "core/text.h"

std::string foldNameCase(std::string name) { return lowerAscii(std::move(name)); }
