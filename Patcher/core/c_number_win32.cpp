#include "core/c_number.h"

#include <errno.h>
#include <float.h>
#include <locale.h>
#include <math.h>
#include <stdlib.h>

// The Windows runtime reports ERANGE for overflow and for results that are 0
// but not for subnormal ones; glibc reports those too. Both platforms must
// accept and refuse the same JSON numbers, so a subnormal result is out of
// range here as well.
double strtodInCLocale(const char* text, char** end) {
    static const _locale_t cLocale = _create_locale(LC_ALL, "C");
    const double result = _strtod_l(text, end, cLocale);
    if (result != 0.0 && fabs(result) < DBL_MIN) errno = ERANGE;
    return result;
}
