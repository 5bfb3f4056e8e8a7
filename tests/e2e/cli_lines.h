#pragma once
// Reading a child's stdout by lines, shared by the POSIX and Windows CliProcess:
// each provides nextLine(), which gives nothing once the output ends or the
// time limit passes.

#include <string>
#include <vector>

template <class Process>
class CliLines {
public:
    // Lines up to and including the first one holding `text`; every line read
    // when it never comes.
    std::vector<std::string> linesThrough(const std::string& text) {
        std::vector<std::string> lines;
        while (auto line = self().nextLine()) {
            lines.push_back(*line);
            if (line->find(text) != std::string::npos) break;
        }
        return lines;
    }

    // Every remaining stdout line, until the child closes its output.
    std::vector<std::string> rest() {
        std::vector<std::string> lines;
        while (auto line = self().nextLine()) lines.push_back(*line);
        return lines;
    }

private:
    Process& self() { return static_cast<Process&>(*this); }
};
