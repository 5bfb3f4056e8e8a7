/*
 * Checks which release paths passesPathRule lets through, using tables that pair each name with
 * the verdict expected for it. The tables go by reason for refusal: leaving the install directory,
 * having a second spelling, belonging to the launcher, naming a Windows device, or standing in for
 * a library. Each mixes refused names with near misses that must pass, so a rule made too broad
 * fails here as well as one made too narrow. The last test covers gameFilePath, which joins an
 * accepted path to the install directory and gives no value for a refused one. The tests create no
 * files and share no state.
 */
#include "update/paths/path_rule.h"

#include <gtest/gtest.h>

#include <string>

#include "core/text.h"
#include "update/paths/protected_paths.h"
#include "update/paths/launcher_files.h"
#include "update/launch/self_update_swap.h"

namespace {

struct RuleCase {
    // Printed when the row fails, since the path itself may hold a NUL or bytes that do not
    // display.
    const char* name;
    // A std::string rather than a C string, because some rows carry a NUL inside the path and a C
    // string would end there.
    std::string path;
    // The expected result of passesPathRule; the launcher tables also expect isLauncherPath to
    // give the opposite.
    bool accepted;
};

TEST(PathRule, RefusesNamesThatLeaveTheInstallDirectory) {
    // Both separators count on every platform. "Data/../../outside.txt" goes down one folder and
    // up two, so it ends outside although it starts inside. "c:relative" has no leading separator,
    // yet Windows resolves it against the current folder of drive C.
    const RuleCase cases[] = {
        {"plain file", "Korvale.exe", true},
        {"in a folder", "Data/model.res", true},
        {"backslash separator", "Data\\model.res", true},
        {"several dots", "a.b.c", true},
        {"empty", "", false},
        {"parent alone", "..", false},
        {"parent first", "../outside.txt", false},
        {"parent deeper", "Data/../../outside.txt", false},
        {"two dots in a name", "Data/..hidden", false},
        {"absolute", "/etc/passwd", false},
        {"share", "\\server\\share", false},
        {"drive", "C:\\Windows\\x.dll", false},
        {"drive relative", "c:relative", false},
        {"drive alone", "x:", false},
    };
    // EXPECT rather than ASSERT, so one run reports each row that fails, not just the first.
    for (const RuleCase& c : cases) EXPECT_EQ(passesPathRule(c.path), c.accepted) << c.name;
}

// Every name the install writes is the name the cleanups compare: a path that
// the file system would read as another one is refused.
TEST(PathRule, RefusesPathsWithoutOneNormalForm) {
    // The explicit lengths keep the NUL: 11 characters, the NUL and ".txt" make 16; without a
    // length the string would stop at "Model/a.o3d" and test an ordinary name. Windows drops a dot
    // or space at the end of a name, so "Model./x.o3d" would open "Model/x.o3d". A tilde is
    // refused when a digit follows it, as in "a~1.o3d", and passes before a letter or at the end.
    const RuleCase cases[] = {
        {"nul inside", std::string("Model/a.o3d\0.txt", 16), false},
        {"nul at the end", std::string("Model/a.o3d\0", 12), false},
        {"current folder first", "./Model/x.o3d", false},
        {"current folder inside", "Model/./x.o3d", false},
        {"current folder with backslash", ".\\Model\\x.o3d", false},
        {"doubled slash", "Model//y.o3d", false},
        {"doubled backslash", "Model\\\\y.o3d", false},
        {"mixed doubled separator", "Model/\\y.o3d", false},
        {"trailing slash", "Model/", false},
        {"folder ending with a dot", "Model./x.o3d", false},
        {"file ending with a space", "Model/x.o3d ", false},
        {"stream of a file", "Model/a.o3d:evil", false},
        {"stream with type", "Korvale.exe::$DATA", false},
        {"short name of a folder", "Data/MODELF~1/x.o3d", false},
        {"short name of a file", "Model/a~1.o3d", false},
        {"short name with a long number", "Model/MODEL~12.O3D", false},
        {"tilde before a letter", "Model/a~b.o3d", true},
        {"tilde at the end", "Model/x.o3d~", true},
        {"dot inside a name", "Model/x.y.o3d", true},
        {"leading dot of a name", "Model/.hidden", true},
        {"space inside", "Model/my file.o3d", true},
    };
    for (const RuleCase& c : cases) EXPECT_EQ(passesPathRule(c.path), c.accepted) << c.name;
}

TEST(PathRule, RefusesTheLaunchersOwnFilesAndFolders) {
    // The name of the build under test, so the table holds on each platform; the fixed names
    // "Patcher.exe" and "patcher-cli" are refused whichever build runs.
    const std::string executable = pathToNarrow(patcherExecutableName());
    // Launcher names are compared without regard to case and only at the top level: "patcher.ini"
    // is refused, "Model/patcher.ini" passes. Folders match as whole components, so
    // "webextensions/x" passes. The ".part" ending is the exception and is refused in any folder.
    // The literals with a dotless i are split because a hex escape takes as many hex digits as
    // follow: the "f" of "fest" would otherwise become part of the escape.
    const RuleCase cases[] = {
        {"configuration", "patcher.ini", false},
        {"configuration in capitals", "PATCHER.INI", false},
        {"configuration, mixed case", "Patcher.Ini", false},
        {"web extension", "webextension/libevil.so", false},
        {"web extension in capitals", "WebExtension\\x.so", false},
        {"web view profile", "WebView2Data/EBWebView/Default/Preferences", false},
        {"launcher executable", executable, false},
        {"launcher executable, other case", lowerAscii(executable), false},
        {"Windows launcher", "Patcher.exe", false},
        {"terminal front end", "patcher-cli", false},
        {"new patcher", "Patcher.new.exe", false},
        {"old patcher", "patcher.OLD.exe", false},
        {"debug log", "patcher_debug.txt", false},
        {"install record", "patch_manifest.json", false},
        {"install record written beside", "patch_manifest.json.tmp", false},
        {"part of the new patcher", "Patcher.new.exe.part", false},
        {"record staged beside", "patch_manifest.json.next", false},
        {"staged record written beside", "PATCH_MANIFEST.JSON.next.tmp", false},
        {"debug log written beside", "patcher_debug.txt.tmp", false},
        {"game settings written beside", "zhon.ini.tmp", false},
        {"the instance lock", "Patcher.LOCK", false},
        {"part file of a game file", "Model/x.bin.part", false},
        {"part file in capitals", "Data\\A.RES.PART", false},
        {"part file of a top-level file", "Korvale.exe.part", false},
        {"library redirection folder", "Patcher.exe.local/winhttp.dll", false},
        {"terminal front end's redirection", "patcher-cli.exe.local", false},
        {"web view loader", "WebView2Loader.dll", false},
        {"bundle temp file", "_bundle0.part", false},
        {"dotless i Windows folds onto I, UTF-8",
         "patch_man\xC4\xB1"
         "fest.json",
         false},
        {"dotless i Windows folds onto I, code page 1254",
         "WebV\xFD"
         "ew2Loader.dll",
         false},
        {"long s sibling", "patch_manifest.json\xC5\xBF.tmp", false},
        {"short name of a long one", "PATCH_~1.JSO", false},
        {"short name of the loader", "WEBVIE~1.DLL", false},
        {"game client", "Korvale.exe", true},
        {"same name deeper", "Model/patcher.ini", true},
        {"folder deeper", "Data/webextension/x.so", true},
        {"longer folder name", "webextensions/x", true},
        {"name sharing a start", "patcher_debug.txt2", true},
        {"tilde deeper, before no digit", "Model/a~b.o3d", true},
        {"named like a bundle", "_bundles.txt", true},
        {"game settings", "zhon.ini", true},
        {"longer than part", "Model/x.partial", true},
        {"part without a dot", "Model/part", true},
        {"non-ASCII folder", "Mod\xC3\xA8le/x.o3d", true},
        {"non-ASCII top-level file", "Kor\xC3\xA9vale.dat", true},
    };
    for (const RuleCase& c : cases) {
        EXPECT_EQ(passesPathRule(c.path), c.accepted) << c.name;
        // Shows that a row is refused for being the launcher's and not by another rule:
        // "PATCH_~1.JSO" would fail the path rule for its tilde and digit alone.
        EXPECT_EQ(isLauncherPath(c.path), !c.accepted) << c.name;
    }
}

// Windows opens a device for these names, in any folder and with any
// extension: a verify reading "CON" would wait for the keyboard.
TEST(PathRule, RefusesWindowsDeviceNamesInEveryComponent) {
    // What counts is the part of a component before its first dot, without the spaces that end it:
    // "nul.tar.gz" and "NUL .txt" both come down to NUL. COM and LPT need exactly one digit after
    // them, so COM0 is refused while COM10 and COMA pass. The superscripts one, two and three
    // count as digits, either as two UTF-8 bytes or as one code page byte; superscript four does
    // not.
    const RuleCase cases[] = {
        {"console", "CON", false},
        {"null device in a folder", "Model/NUL.txt", false},
        {"serial port", "COM1", false},
        {"printer port in a folder, lower case", "Model/lpt1.dat", false},
        {"auxiliary", "AUX", false},
        {"printer with an extension", "PRN.log", false},
        {"console input", "CONIN$", false},
        {"console output, mixed case", "Data/ConOut$.txt", false},
        {"superscript one, UTF-8", "Model/COM\xC2\xB9.bin", false},
        {"superscript two, UTF-8", "lpt\xC2\xB2", false},
        {"superscript three, Western code page", "COM\xB3.txt", false},
        {"dotless i, UTF-8", "CON\xC4\xB1N$", false},
        {"dotless i, Turkish code page", "Data/con\xFDn$.txt", false},
        {"port zero", "Model/com0", false},
        {"port nine", "LPT9.x", false},
        {"several extensions", "Data/nul.tar.gz", false},
        {"spaces before the extension", "Model/NUL .txt", false},
        {"as a folder", "Data/aux/x.res", false},
        {"as the top folder", "Con/x.res", false},
        {"longer name", "Model/CONSOLE.txt", true},
        {"port ten", "COM10", true},
        {"port without a number", "Model/LPT.dat", true},
        {"port with a letter", "COMA", true},
        {"device name inside", "Model/my_nul.txt", true},
        {"device name as extension", "Model/x.nul", true},
        {"null spelt out", "NULL", true},
        {"superscript four", "COM\xE2\x81\xB4", true},
        {"console without the dollar", "CONIN", true},
    };
    for (const RuleCase& c : cases) EXPECT_EQ(passesPathRule(c.path), c.accepted) << c.name;
}

// A library placed beside the launcher would be loaded instead of the
// system's: no release may place one, in any case, on any platform.
TEST(PathRule, RefusesTheLibrariesTheLauncherLoads) {
    // Only a top-level name with the .dll extension is refused, in any case: "Data/winhttp.dll",
    // "version" and "version.txt" pass.
    const RuleCase cases[] = {
        {"HTTP client, as imported", "WINHTTP.dll", false},
        {"cryptography", "bcrypt.dll", false},
        {"certificates, capitals", "CRYPT32.DLL", false},
        {"common controls", "comctl32.dll", false},
        {"themes", "UxTheme.dll", false},
        {"window manager", "dwmapi.dll", false},
        {"version information", "version.dll", false},
        {"COM", "ole32.dll", false},
        {"scaling", "SHCore.dll", false},
        {"zlib", "zlib1.dll", false},
        {"loaded by the web view's loader", "mscoree.dll", false},
        {"game library", "Korvale.dll", true},
        {"same name deeper", "Data/winhttp.dll", true},
        {"library name without its extension", "version", true},
        {"other extension", "version.txt", true},
    };
    for (const RuleCase& c : cases) {
        EXPECT_EQ(passesPathRule(c.path), c.accepted) << c.name;
        // Libraries must count as launcher paths too, so callers that ask only isLauncherPath get
        // the same answer as the path rule.
        EXPECT_EQ(isLauncherPath(c.path), !c.accepted) << c.name;
    }
}

TEST(PathRule, GameFilePathStaysInsideTheInstallDirectory) {
    const std::filesystem::path dir = "/games/korvale";
    // The result is an optional, which equals a path only when it holds one, so this also checks
    // that a value came back.
    EXPECT_EQ(gameFilePath(dir, "Data/a.res"), dir / "Data/a.res");
    // Joining alone would not contain this path: with std::filesystem, dir / "/tmp/a.res" is
    // "/tmp/a.res", because an absolute right side replaces the left.
    EXPECT_FALSE(gameFilePath(dir, "/tmp/a.res").has_value());
    EXPECT_FALSE(gameFilePath(dir, "../a.res").has_value());
    // Lies inside the directory and is still refused: gameFilePath applies the launcher's names as
    // well as the bounds of the folder.
    EXPECT_FALSE(gameFilePath(dir, "patcher.ini").has_value());
}

}  // namespace
