#include <windows.h>

#include "app/startup.h"

// The running module's path as the platform reports it into 260 units; a
// longer path is cut to what that buffer holds.
std::filesystem::path currentExecutablePath() {
    wchar_t buffer[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
    return std::filesystem::path(std::wstring(buffer, length));
}
