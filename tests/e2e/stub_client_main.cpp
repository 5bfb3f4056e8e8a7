// A stand-in for the game client: writes its argument count, its first
// argument and its working directory beside itself, one per line, into
// started.txt (written under another name first, so a reader never sees half).

#include <filesystem>
#include <fstream>

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    const fs::path here = fs::absolute(fs::path(argv[0])).parent_path();
    {
        std::ofstream out(here / "started.tmp", std::ios::binary);
        out << argc - 1 << '\n' << (argc > 1 ? argv[1] : "") << '\n' << fs::current_path().string() << '\n';
    }
    fs::rename(here / "started.tmp", here / "started.txt");
    return 0;
}
