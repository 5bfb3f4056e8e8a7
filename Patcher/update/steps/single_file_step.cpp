#include "update/steps/single_file_step.h"

#include <string>

#include "net/debug_log.h"
#include "net/http_session.h"
#include "net/server_manifest.h"
#include "update/download/failure_text.h"
#include "update/launch/game_launch.h"
#include "update/paths/path_rule.h"
#include "update/steps/progress_tracker.h"
#include "update/delta/form_download.h"
#include "update/download/server_list.h"
#include "update/download/verified_download.h"

bool SingleFileStep::operator()(std::uint32_t index, std::int32_t) const {
    const FileEntry& entry = *singles.at(index);
    tracker.setCurrentItem(entry.path);

    TransferFailure failure{TransferFailure::Cause::Interrupted, 0, {}};
    const RetryNotice retrying = retryLine(context.events, entry.path);
    // The disk scan only lists entries whose path passed the rule.
    const auto destination = gameFilePath(context.installDir, entry.path);
    bool fetched = false;
    if (const FileForm* form = destination ? cheapestForm(entry, bases) : nullptr) {
        std::string cause;
        fetched = fetchInForm(context, entry, *form, *destination, tracker, cause);
        if (!fetched) {
            if (context.session.stopRequested()) return false;
            appendDebugLog(context.session.debugLogPath(),
                           "FormFallback " + entry.path + (form->kind == FileForm::Kind::Patch ? " patch" : " zstd") +
                               " : " + cause);
            tracker.addToTotal(entry.size);  // the file itself comes now
        }
    }
    fetched =
        fetched || (destination && fetchVerified(context.servers, "/patch/" + entry.url, *destination, entry.sha256,
                                                 entry.size, tracker, context.clock, failure, retrying));
    if (!fetched) {
        // A stopped run says so once, at its end; the file did not fail.
        if (context.session.stopRequested()) return false;
        PostStatus(context.events, "Echec du telechargement: " + entry.path + " (" + failureText(failure) + ")");
        return false;
    }
    prepareInstalledFile(entry.path, *destination);

    const std::uint32_t done = tracker.itemDone();
    record.record(entry);
    if (done % kStatusEvery == 0)
        PostStatus(context.events, std::to_string(done) + "/" + std::to_string(singles.size()) + " fichiers...");
    return true;
}
