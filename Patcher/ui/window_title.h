#pragma once
// "KorvaleMMO Patcher v26": the main window's title and the message boxes' caption.

#include "core/text.h"

WideString windowTitle();
