#include "update/launch/self_update_swap.h"

std::filesystem::path patcherExecutableName() { return L"Patcher.exe"; }

// An executable file needs no permission of its own here.
void makeStartable(const std::filesystem::path&) {}
