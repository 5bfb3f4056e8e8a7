/*
 * Converts decimal text under a "C" locale created once, on the first call, so the process locale
 * cannot change the decimal point.
 */
#include "core/c_number.h"

#include <locale.h>
#include <stdlib.h>

double strtodInCLocale(const char* text, char** end) {
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return strtod_l(text, end, cLocale);
}
