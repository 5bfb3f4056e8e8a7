// Opens an address with the desktop's default handler, xdg-open, started
// directly (no shell) with the address as its only argument.

#include "settings/link_opener.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <thread>

extern char** environ;

namespace {

class XdgOpenLinkOpener final : public LinkOpener {
public:
    void open(std::u16string_view address) override {
        std::string argument = wideToUtf8(address);
        char program[] = "xdg-open";
        char* argv[] = {program, argument.data(), nullptr};

        // The handler must not read or write the host's standard streams: the
        // headless host speaks its protocol on them.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        pid_t child = 0;
        const int result = posix_spawnp(&child, program, &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        if (result != 0) return;
        // Reaped on the side so that no zombie is left; the outcome is not examined.
        std::thread([child] {
            int status = 0;
            waitpid(child, &status, 0);
        }).detach();
    }
};

}  // namespace

LinkOpener& desktopLinkOpener() {
    static XdgOpenLinkOpener opener;
    return opener;
}
