#pragma once
// What every run of this process works with, fixed once at start-up from the
// executable's place and patcher.ini, then passed down to whatever needs it.

#include <filesystem>
#include <string>

#include "core/site_host.h"

// This build of the patcher; compared with the server's patcherVersion. Set
// with cmake -DPATCHER_BUILD_NUMBER=...
#ifndef PATCHER_BUILD_NUMBER
#define PATCHER_BUILD_NUMBER 26
#endif
inline constexpr int kPatcherBuild = PATCHER_BUILD_NUMBER;
inline constexpr int kDefaultConnections = 4;

inline std::string defaultBaseUrl() { return std::string("https://") + kSiteHost; }

struct PatcherContext {
    std::filesystem::path installDir;      // the game folder, where every file goes
    std::filesystem::path executablePath;  // the running patcher
    std::string baseUrl = defaultBaseUrl();
    int connections = kDefaultConnections;  // simultaneous transfers
    int maxDownloadKBps = 0;                // all transfers together, in KB (1024 bytes) per second; 0: no cap
    int patcherBuild = kPatcherBuild;
    // The publisher's PEM public key built into the program: with one, only a
    // signed manifest of a version not below the installed one is taken.
    // Empty: manifests are taken unsigned.
    std::string releaseKey;
    // Said once on the status line before the first run's lines (patcher.ini
    // lines that were ignored); empty: nothing to say.
    std::string startNotice;
    // Started by a self-update's start check: the launcher reports once it
    // reaches its first run.
    bool reportsHealth = false;

    // patcher_debug.txt, where transfer failures are appended.
    std::filesystem::path debugLogPath() const { return installDir / "patcher_debug.txt"; }
};
