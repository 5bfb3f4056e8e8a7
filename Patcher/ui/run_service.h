#pragma once
// The runs of one host: one update run or check run at a time, each on a
// detached thread of its own with its own stop, and the memory of the last
// examination that its check runs share. Every run's last event on the host's
// channel is RunEnded. Runs are never waited for: the process may end while
// one goes on, so whatever a run uses is shared with its thread.

#include <atomic>
#include <functional>
#include <memory>
#include <stop_token>
#include <string_view>
#include <variant>

#include "core/patcher_context.h"
#include "core/ui_channel.h"
#include "update/check/check_run.h"
#include "update/update_run.h"

enum class RunKind { Update, Verify, Repair };

// A run that has started: the way to ask it to end early.
class RunTicket {
public:
    explicit RunTicket(std::stop_source stop) : stop_(std::move(stop)) {}
    // Any thread. The run ends cleanly: transfers end, no new file starts,
    // the record is written; its RunEnded follows.
    void requestStop() const { stop_.request_stop(); }

private:
    std::stop_source stop_;
};

enum class RunRefusal {
    Busy,      // another run is in progress
    NoThread,  // no thread could be started
};

using RunStart = std::variant<RunTicket, RunRefusal>;

class RunService {
public:
    // Carries out one run on the run's thread, posting to `events`.
    using Engine =
        std::function<RunResult(RunKind kind, UiChannel& events, std::stop_token stop, VerificationMemory& memory)>;
    // Hands a job to a new thread of execution; throws when none can start.
    using Starter = std::function<void(std::function<void()> job)>;

    // The page's answer while a run is in progress.
    static constexpr std::string_view kBusyStatus = "Une operation est deja en cours.";

    // `channel` receives the runs' events, RunEnded last; the runs share it.
    RunService(std::shared_ptr<UiChannel> channel, Engine engine, Starter starter = startDetached);
    RunService(const RunService&) = delete;
    RunService& operator=(const RunService&) = delete;

    // Starts a run of `kind`, or says why not. Whatever the engine throws
    // ends the run as Failed.
    RunStart start(RunKind kind);

    // True from a start until the run's RunEnded is on its way.
    bool busy() const { return shared_->busy.load(); }

    // The product's engine: runUpdate and runCheck with `context`. With
    // `launcherInstall`, an update run installs a fetched patcher itself and
    // goes on with the game files (patcher-cli update).
    static Engine productEngine(const PatcherContext& context, const LauncherInstall* launcherInstall = nullptr);

    // The default starter: a detached std::thread.
    static void startDetached(std::function<void()> job);

private:
    // Outlives the service while a run holds it.
    struct Shared {
        std::atomic<bool> busy{false};
        VerificationMemory memory;
    };

    std::shared_ptr<UiChannel> channel_;
    Engine engine_;
    Starter starter_;
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

inline bool started(const RunStart& start) { return std::holds_alternative<RunTicket>(start); }
