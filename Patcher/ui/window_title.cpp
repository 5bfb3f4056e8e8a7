/*
 * Builds the title by appending the build number's ASCII digits, widened to UTF-16.
 */
#include "ui/window_title.h"

#include <string>

#include "core/patcher_context.h"

WideString windowTitle() {
    WideString title = u"KorvaleMMO Patcher v";
    for (char digit : std::to_string(kPatcherBuild)) title += static_cast<char16_t>(digit);
    return title;
}
