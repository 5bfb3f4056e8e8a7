/*
 * Drains the event queue of one run and turns it into terminal or pipe output, then into an exit
 * status. A printer consumes each UI event until the run's end event arrives; it remembers whether
 * a live progress line is on screen and the last permission to play. The update wrapper narrows
 * the run's result to an update outcome, from which the exit code is computed.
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

namespace {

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
        // Return to column one and erase to the end of the line, so the text replaces the live
        // line. Without a terminal the flag is never set, and a pipe gets no escape codes.
        if (liveLineShown_) output_.out << "\r\x1b[K";
        liveLineShown_ = false;
        output_.out << text << '\n';
        output_.out.flush();
    }

    void progress(const ProgressRecord& record) {
        if (output_.terminal) {
            // One column stays free, since a full row may wrap and the carriage return would then
            // clear only its last part: 80 columns give 79, while 0 and 1 give 0.
            const std::size_t width = output_.width > 1 ? output_.width - 1 : 0;
            output_.out << "\r\x1b[K" << progressLine(record, width);
            output_.out.flush();
            liveLineShown_ = true;
            return;
        }
        // One line per whole percent, and the step's last record.
        const bool stepEnded = record.fileCount != 0 && record.fileIndex == record.fileCount;
        // If 3 of 4 was printed at 100 percent, 4 of 4 at 100 is still printed, but a repeat of it
        // is not.
        const bool newEnd = stepEnded && record.fileIndex != lastIndex_;
        if (record.percent == lastPercent_ && !newEnd) return;
        lastPercent_ = record.percent;
        lastIndex_ = record.fileIndex;
        printLine(progressLine(record));
    }

    const UpdateCommandOutput& output_;
    bool canPlay_ = false;
    bool liveLineShown_ = false;
    std::int32_t lastPercent_ = -1;  // none printed yet
    std::int32_t lastIndex_ = 0;
};

}  // namespace

std::optional<PrintedRun> printRun(const UpdateCommandOutput& output, RunService& runs, RunKind kind,
                                   EventQueue& events, const std::function<void(const RunTicket&)>& started) {
    const RunStart start = runs.start(kind);
    const auto* ticket = std::get_if<RunTicket>(&start);
    if (!ticket) return std::nullopt;
    if (started) started(*ticket);

    UpdatePrinter printer(output);
    std::optional<RunResult> result;
    while (!result) {
        const HostItem item = events.next();
        const auto* event = std::get_if<UiEvent>(&item);
        if (!event) continue;
        // Copied out, because the event dies with this iteration's item.
        if (const auto* ended = event->get<RunEnded>()) result = ended->result;
        printer.handle(*event);
    }
    printer.finish();
    return PrintedRun{*result, printer.canPlay()};
}

PrintedUpdate runUpdateCommand(const UpdateCommandOutput& output, RunService& runs, EventQueue& events,
                               const std::function<void(const RunTicket&)>& started) {
    PrintedUpdate printed;  // no run: nothing allowed playing
    if (const auto run = printRun(output, runs, RunKind::Update, events, started)) {
        if (const auto* outcome = std::get_if<UpdateOutcome>(&run->result)) printed.outcome = *outcome;
        printed.canPlay = run->canPlay;
    }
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
    // Offline with a playable client gives 0; a run that never started gives 1.
    return update.canPlay ? 0 : 1;
}
