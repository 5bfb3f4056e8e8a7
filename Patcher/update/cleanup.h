#pragma once
// Housekeeping at the end of a complete update: residual files and obsolete
// items. Each posts its own status line once it has work to report.

#include "core/ui_channel.h"

struct ServerManifest;

void residualFileCleanup(UiChannel& window, const ServerManifest& manifest);
void obsoleteItemCleanup(UiChannel& window, const ServerManifest& manifest);
