#pragma once
// The programs load every DLL they name (the system DLLs they delay-load, see
// cmake/windows_system_dlls.cmake) from the system folder only, never from
// the program's folder: that is the game folder, which a manifest fills.
// Called first thing in each entry point, before any such DLL is used.

#include <windows.h>

inline void loadDllsFromSystemFolderOnly() { SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32); }
