/*
 * Copies the arguments after the program name; the argc test keeps an argc of 0 from forming a
 * backwards range.
 */
#include "app/startup.h"

std::vector<std::string> commandLineArguments(int argc, char** argv) {
    return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>();
}
