// A stand-in for the game client (and for wine, which starts a Windows client):
// writes its argument count, each argument and its working directory beside
// itself, one per line, into started.txt (written under another name first, so
// a reader never sees half).

#include <filesystem>
#include <fstream>

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    const fs::path here = fs::absolute(fs::path(argv[0])).parent_path();
    {
        std::ofstream out(here / "started.tmp", std::ios::binary);
        out << argc - 1 << '\n';
        for (int i = 1; i < argc; ++i) out << argv[i] << '\n';
        out << fs::current_path().string() << '\n';
    }
    fs::rename(here / "started.tmp", here / "started.txt");
    return 0;
}
