#pragma once
// The item function of the single-file step: fetches one entry of the single
// list, records it, and keeps the install record and the page informed.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <vector>

#include "core/ui_channel.h"
#include "update/install_record.h"
#include "update/step_clock.h"

class HttpSession;
class ProgressTracker;
struct FileEntry;

struct SingleFileStep {
    const std::vector<const FileEntry*>& singles;
    const std::filesystem::path& installDir;
    ProgressTracker& tracker;
    const HttpSession& session;
    UiChannel& events;
    StepClock& clock;
    std::mutex& stepLock;
    RecordedHashes& recorded;
    const std::filesystem::path& recordPath;
    std::int32_t installedVersion;

    // The install record is rewritten after every 50th file completed, a status
    // line posted after every 200th.
    static constexpr std::uint32_t kRecordEvery = 50;
    static constexpr std::uint32_t kStatusEvery = 200;

    bool operator()(std::uint32_t index, std::int32_t worker) const;
};
