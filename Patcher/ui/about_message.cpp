/*
 * Copies the build number, folder and log path from the context.
 */
#include "ui/about_message.h"

LauncherAbout aboutMessage(const PatcherContext& context) {
    return {context.patcherBuild, context.installDir, context.debugLogPath()};
}
