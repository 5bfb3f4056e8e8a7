// A stand-in for a launcher just swapped in by a self-update: writes its
// argument count and each argument into new_launcher_args.txt in its working
// directory (the install folder), then does what launcher_mode.txt there says:
//   healthy  reports, as the launcher does on reaching its first run, and ends
//   crash    aborts at once
//   quits    ends without a report
//   hang     never reports, and never ends by itself

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "update/launch/launcher_health.h"

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::current_path();
    {
        std::ofstream out(dir / "new_launcher_args.tmp", std::ios::binary);
        out << argc - 1 << '\n';
        for (int i = 1; i < argc; ++i) out << argv[i] << '\n';
    }
    fs::rename(dir / "new_launcher_args.tmp", dir / "new_launcher_args.txt");
    std::ostringstream mode;
    mode << std::ifstream(dir / "launcher_mode.txt", std::ios::binary).rdbuf();
    if (mode.str() == "crash") std::abort();
    if (mode.str() == "hang")
        for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
    if (mode.str() == "healthy") reportLauncherHealthy(dir);
    return 0;
}
