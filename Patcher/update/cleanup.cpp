#include "update/cleanup.h"

// Both cleanups arrive with the bundle and housekeeping work; until then a
// complete update removes nothing.
void residualFileCleanup(UiChannel&, const ServerManifest&) {}
void obsoleteItemCleanup(UiChannel&, const ServerManifest&) {}
