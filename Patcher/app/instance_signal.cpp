/*
 * Compares the bytes whole, so a request cut short or lacking its newline is refused.
 */
#include "app/instance_signal.h"

bool isRaiseRequest(std::string_view bytes) { return bytes == kRaiseRequest; }
