/*
 * Carries out one update run and prints it for a person. The run posts from its own thread into a
 * queue, while the calling thread polls that queue and feeds the printer, which holds the terminal
 * state and the last can-play flag. Once the gate is open and the queue is drained, the flag and
 * the run's outcome together decide the exit status.
 */
#include "ui/update_command.h"

#include <chrono>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <variant>

#include "ui/event_queue.h"
#include "ui/progress_line.h"
#include "ui/run_gate.h"

namespace {

// Prints events in the order given. While liveLineShown_ is true the cursor stands at the end of a
// progress line with no newline, so other output must erase or end that line first.
class UpdatePrinter {
public:
    explicit UpdatePrinter(const UpdateCommandOutput& output) : output_(output) {}

    void handle(const UiEvent& event) {
        if (const auto* status = event.get<StatusText>()) printLine(status->text);
        if (const auto* update = event.get<ProgressUpdate>()) progress(update->record);
        if (const auto* ready = event.get<ReadyFlag>()) canPlay_ = ready->canPlay;
    }

    // Leaves the terminal on a fresh line.
    void finish() {
        if (liveLineShown_) output_.out << '\n';
        liveLineShown_ = false;
        output_.out.flush();
    }

    bool canPlay() const { return canPlay_; }

private:
    void printLine(const std::string& text) {
        // Goes back to the first column and erases to the end of the line, so the text replaces
        // the progress.
        if (liveLineShown_) output_.out << "\r\x1b[K";
        liveLineShown_ = false;
        output_.out << text << '\n';
        output_.out.flush();
    }

    void progress(const ProgressRecord& record) {
        if (output_.terminal) {
            // One column stays free so the line does not wrap, as "\r" returns only to the start
            // of the last row. Width 80 gives 79; 0 or 1 gives 0, which means no limit.
            const std::size_t width = output_.width > 1 ? output_.width - 1 : 0;
            output_.out << "\r\x1b[K" << progressLine(record, width);
            output_.out.flush();
            liveLineShown_ = true;
            return;
        }
        // One line per whole percent, and the step's last record.
        const bool stepEnded = record.fileCount != 0 && record.fileIndex == record.fileCount;
        // With three files, records at 100% for 2/3, 3/3 and 3/3 again print twice: the second is
        // a new end, the third repeats it.
        const bool newEnd = stepEnded && record.fileIndex != lastIndex_;
        if (record.percent == lastPercent_ && !newEnd) return;
        lastPercent_ = record.percent;
        lastIndex_ = record.fileIndex;
        printLine(progressLine(record));
    }

    const UpdateCommandOutput& output_;
    bool canPlay_ = false;
    bool liveLineShown_ = false;
    // Empty until a line is printed, so a first record at 0% still counts as a change.
    std::optional<std::int32_t> lastPercent_;
    std::int32_t lastIndex_ = 0;
};

}  // namespace

bool printRun(const UpdateCommandOutput& output, const std::function<void(UiChannel& events)>& run) {
    // Shared with the job, which may be destroyed on its own thread slightly after the gate opens
    // and this function returns.
    auto queue = std::make_shared<EventQueue>();
    RunGate& gate = RunGate::process();
    gate.tryStart([queue, run] { run(*queue); });   // no run: nothing allowed playing

    UpdatePrinter printer(output);
    for (;;) {
        auto item = queue->waitNext(std::chrono::milliseconds(20));
        if (item) {
            if (auto* event = std::get_if<UiEvent>(&*item)) printer.handle(*event);
            continue;
        }
        // The gate opens once the run has returned, after its last post.
        if (!gate.busy()) {
            // The run may have posted its last events after the wait above timed out but before
            // the gate was read.
            while (auto rest = queue->waitNext(std::chrono::milliseconds(0)))
                if (auto* event = std::get_if<UiEvent>(&*rest)) printer.handle(*event);
            break;
        }
    }
    printer.finish();
    return printer.canPlay();
}

PrintedUpdate runUpdateCommand(const UpdateCommandOutput& output,
                               const std::function<UpdateOutcome(UiChannel& events)>& updateRun) {
    // Stays Failed if the run throws or does not start. The run's thread writes it before the gate
    // opens, and it is read after that.
    auto outcome = std::make_shared<UpdateOutcome>(UpdateOutcome::Failed);
    PrintedUpdate printed;
    printed.canPlay = printRun(output, [outcome, updateRun](UiChannel& events) { *outcome = updateRun(events); });
    printed.outcome = *outcome;
    return printed;
}

int updateExitCode(const PrintedUpdate& update) {
    switch (update.outcome) {
    case UpdateOutcome::UpToDate:
    case UpdateOutcome::Updated: return 0;
    case UpdateOutcome::SelfUpdatePending: return kSelfUpdateExitCode;
    case UpdateOutcome::Stopped: return kStoppedExitCode;
    case UpdateOutcome::Offline:
    case UpdateOutcome::Failed: break;
    }
    // Offline and Failed come here: an offline run whose last ready message allowed playing gives
    // 0, otherwise 1.
    return update.canPlay ? 0 : 1;
}
