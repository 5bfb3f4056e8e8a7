// The launcher's entry point.

#include "app/startup.h"

int main(int argc, char** argv) {
    if (asksForVersion(commandLineText(argc, argv))) {
        printVersion();
        return 0;
    }
    prepareProcess();
    return 0;
}
