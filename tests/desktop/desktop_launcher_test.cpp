// The desktop launcher as a person uses it: the real Patcher in a virtual X
// display against a test server on 127.0.0.1 with a generated release. The
// screenshots (the home page after the update, the settings and about pages,
// the retry after a failed update, the time left during a download) are kept
// in <build>/test-output/desktop.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/instance_lock.h"
#include "child_process.h"
#include "support/release_builder.h"
#include "support/temp_dir.h"
#include "support/test_http_server.h"
#include "update/launch/launcher_health.h"
#include "x_session.h"

namespace {

using namespace std::chrono_literals;

const std::string kTitle = "KorvaleMMO Patcher v26";

// Places on the page, relative to the window's top-left corner at the start
// size (1280 x 800, web view inset by 6 pixels).
struct PagePoint {
    int x, y;
};
constexpr PagePoint kPlayButton{1146, 744};
constexpr PagePoint kMinimiseButton{1158, 25};
constexpr PagePoint kMaximiseButton{1204, 25};
constexpr PagePoint kHomeTab{98, 228};
constexpr PagePoint kSettingsTab{375, 228};
constexpr PagePoint kAboutTab{781, 228};
constexpr PagePoint kDragStrip{640, 18};
// The logo's artwork and the header's background picture.
constexpr int kLogoX = 75, kLogoY = 100, kLogoW = 170, kLogoH = 30;
constexpr int kHeaderX = 560, kHeaderY = 20, kHeaderW = 400, kHeaderH = 120;
constexpr int kPlayW = 150, kPlayH = 30;
// The left content panel, which the settings page replaces.
constexpr int kPanelX = 40, kPanelY = 330, kPanelW = 500, kPanelH = 250;

// Writes its arguments and working directory beside itself and ends.
constexpr const char* kStubClient =
    "#!/bin/sh\n"
    "printf '%s\\n' \"$*\" > client_started.txt\n"
    "pwd >> client_started.txt\n";

fs::path outputDir() {
    const fs::path dir = fs::path(PATCHER_BIN_DIR).parent_path() / "test-output" / "desktop";
    fs::create_directories(dir);
    return dir;
}

// Copies the program and its web-process extension into an install directory:
// the launcher works in the directory of its own executable.
void installProgram(const fs::path& install) {
    const fs::path bin = PATCHER_BIN_DIR;
    fs::create_directories(install);
    fs::copy_file(bin / "Patcher", install / "Patcher", fs::copy_options::overwrite_existing);
    fs::copy(bin / "webextension", install / "webextension",
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

ChildProcess::Options launcherOptions(const fs::path& install, const fs::path& log) {
    ChildProcess::Options options;
    options.arguments = {(install / "Patcher").string()};
    options.workingDir = install;
    options.output = log;
    return options;
}

// JOUER enabled is a blue pill; disabled it is grey (blue and red within a few levels).
bool looksEnabled(const Screenshot::Colour& c) { return c.b - c.r > 80 && c.b > 150; }
// The logo's gilded letters on the dark header: warm on average, and far from flat.
bool looksLikeTheLogo(const Screenshot::Colour& c) { return c.r - c.b > 15 && c.spread > 30; }

// Mean colour distance of two regions.
int difference(const Screenshot::Colour& a, const Screenshot::Colour& b) {
    return static_cast<int>(std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b) +
                            std::abs(a.spread - b.spread));
}

template <typename Condition>
bool waitUntil(std::chrono::milliseconds limit, Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(200ms);
    }
    return condition();
}

TEST(DesktopLauncherWithoutDisplay, SaysSoOnStderrAndExitsWithoutCrashing) {
    TempDir temp;
    const fs::path install = temp / "install dir";
    installProgram(install);
    ChildProcess::Options options = launcherOptions(install, temp / "launcher.log");
    options.unset = {"DISPLAY", "WAYLAND_DISPLAY"};
    ChildProcess launcher(options);
    const auto end = launcher.waitFor(30s);
    ASSERT_TRUE(end.has_value()) << "the launcher is still running without a display";
    EXPECT_FALSE(end->signal.has_value()) << "ended by signal " << end->signal.value_or(0);
    ASSERT_TRUE(end->exitCode.has_value());
    EXPECT_NE(*end->exitCode, 0);
    EXPECT_NE(readText(temp / "launcher.log").find("aucun affichage disponible"), std::string::npos)
        << readText(temp / "launcher.log");
}

// A --dir that names no folder is refused before anything is read or written:
// a line on stderr (and a box where there is a display), exit status 2.
TEST(DesktopLauncherWithoutDisplay, RefusesADirThatIsNoFolder) {
    TempDir temp;
    const fs::path install = temp / "install dir";
    installProgram(install);
    const struct {
        std::vector<std::string> arguments;
        std::string line;
    } cases[] = {
        {{"--dir", (temp / "missing").string()}, "Patcher: pas un dossier: " + (temp / "missing").string()},
        {{"--dir"}, "Patcher: --dir attend un dossier"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        fs::remove(temp / "launcher.log");
        ChildProcess::Options options = launcherOptions(install, temp / "launcher.log");
        options.arguments.insert(options.arguments.end(), c.arguments.begin(), c.arguments.end());
        options.unset = {"DISPLAY", "WAYLAND_DISPLAY"};
        ChildProcess launcher(options);
        const auto end = launcher.waitFor(30s);
        ASSERT_TRUE(end.has_value()) << "the launcher is still running";
        EXPECT_EQ(end->exitCode, std::optional<int>(2)) << "signal " << end->signal.value_or(0);
        EXPECT_EQ(readText(temp / "launcher.log"), c.line + "\n");
        EXPECT_FALSE(fs::exists(install / "patcher.ini"));
    }
}

class DesktopLauncherTest : public testing::Test {
protected:
    void SetUp() override {
        const std::string missing = XSession::missingTools();
        if (!missing.empty()) {
            GTEST_SKIP() << "desktop end-to-end test skipped: not installed: " << missing
                         << " (Debian packages xvfb, openbox, xdotool, imagemagick, x11-utils)";
        }
        install = temp / "install dir";
        installProgram(install);
        writeFile(install / "patcher.ini", "BaseUrl=" + server.baseUrl() + "\r\nConnections=4\r\n");
        session = std::make_unique<XSession>(temp.path());
        std::string why;
        ASSERT_TRUE(session->start(why)) << why;
    }

    // A release whose client is a stub that is already installed, as an
    // executable, so the launcher can start it after the update.
    ReleaseBuilder release() {
        ReleaseBuilder r;
        r.version(4)
            .add("Korvale.exe", kStubClient)
            .add("Data/a.res", std::string(20000, 'a'))
            .add("Data/Sub/b.res", "bee");
        return r;
    }

    // Each test keeps its own launcher output beside the screenshots.
    fs::path launcherLog() const {
        return output / (std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + ".log");
    }

    // For failure messages: whether the launcher still runs, and what it wrote.
    std::string launcherState(ChildProcess& launcher) {
        const auto end = launcher.waitFor(0ms);
        std::string state = !end          ? "the launcher is running"
                            : end->signal ? "the launcher was ended by signal " + std::to_string(*end->signal)
                                          : "the launcher exited with " + std::to_string(end->exitCode.value_or(-1));
        return state + "; its output:\n" + readText(launcherLog());
    }

    std::unique_ptr<ChildProcess> startLauncher(const std::vector<std::string>& arguments = {}) {
        ChildProcess::Options options = launcherOptions(install, launcherLog());
        options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
        fs::remove(options.output);
        options.environment = {{"DISPLAY", session->display()}, {"WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1"}};
        options.unset = {"WAYLAND_DISPLAY"};
        return std::make_unique<ChildProcess>(options);
    }

    // Named for the test: the tests of this program run side by side in one folder.
    fs::path secondLauncherLog() const {
        return output /
               (std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + "-second-launcher.log");
    }

    ChildProcess::Options secondLauncherOptions() {
        ChildProcess::Options options = launcherOptions(install, secondLauncherLog());
        fs::remove(options.output);
        options.environment = {{"DISPLAY", session->display()}, {"WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1"}};
        options.unset = {"WAYLAND_DISPLAY"};
        return options;
    }

    // The visible windows with exactly this title.
    std::vector<std::string> windowsTitled(const std::string& title) {
        std::vector<std::string> ids;
        std::istringstream lines(
            session->tool({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"}).value_or(""));
        for (std::string id; std::getline(lines, id);)
            if (!id.empty()) ids.push_back(id);
        return ids;
    }

    std::optional<Screenshot> shoot(const std::string& name) { return session->screenshot(output / name); }

    Screenshot::Colour at(const Screenshot& shot, const WindowPlace& w, int x, int y, int width, int height) {
        return shot.mean(w.x + x, w.y + y, width, height);
    }

    Screenshot::Colour playButton(const Screenshot& shot, const WindowPlace& w) {
        return at(shot, w, kPlayButton.x - kPlayW / 2, kPlayButton.y - kPlayH / 2, kPlayW, kPlayH);
    }

    TempDir temp;
    fs::path install;
    fs::path output = outputDir();
    TestHttpServer server;
    std::unique_ptr<XSession> session;
};

TEST_F(DesktopLauncherTest, UpdatesThenPlaysTheStubClient) {
    const ReleaseBuilder r = release();
    for (const auto& [path, body] : r.servedFiles()) server.serve(path, TestResponse::text(body));
    writeFile(install / "Korvale.exe", kStubClient);
    fs::permissions(install / "Korvale.exe", fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                    fs::perm_options::add);

    auto launcher = startLauncher();
    const auto window = session->findWindow(kTitle, 30s);
    ASSERT_TRUE(window.has_value()) << "no window titled " << kTitle << "; " << launcherState(*launcher);
    // 1280 x 800, centred on the 1920 x 1080 screen's work area.
    EXPECT_EQ(window->width, 1280);
    EXPECT_EQ(window->height, 800);
    EXPECT_EQ(window->x, 320);
    EXPECT_EQ(window->y, 140);

    // The update: every file on disk and the record written.
    ASSERT_TRUE(waitUntil(60s, [&] { return readFile(install / "patch_manifest.json") == r.manifestText(); }))
        << launcherState(*launcher);
    for (const ReleaseFile& file : r.files()) EXPECT_EQ(readFile(install / file.path), file.content) << file.path;
    EXPECT_TRUE(fs::is_directory(install / "WebView2Data")) << "the web view keeps its profile elsewhere";

    // The page with its images, and JOUER enabled once the ready message arrived.
    std::optional<Screenshot> home;
    EXPECT_TRUE(waitUntil(20s,
                          [&] {
                              home = shoot("home-after-update.png");
                              return home && looksEnabled(playButton(*home, *window));
                          }))
        << "JOUER does not look enabled; see " << (output / "home-after-update.png") << "; "
        << launcherState(*launcher);
    ASSERT_TRUE(home.has_value());
    EXPECT_TRUE(looksLikeTheLogo(at(*home, *window, kLogoX, kLogoY, kLogoW, kLogoH))) << "the logo is not drawn";
    EXPECT_GT(at(*home, *window, kHeaderX, kHeaderY, kHeaderW, kHeaderH).spread, 8)
        << "the header's background picture is not drawn";
    // The resize band around the web view shows the window's own colour #0D1426.
    const Screenshot::Colour band = at(*home, *window, 0, 400, 5, 50);
    EXPECT_NEAR(band.r, 13, 3);
    EXPECT_NEAR(band.g, 20, 3);
    EXPECT_NEAR(band.b, 38, 3);

    // The settings page, then back home.
    const Screenshot::Colour homePanel = at(*home, *window, kPanelX, kPanelY, kPanelW, kPanelH);
    ASSERT_TRUE(session->click(window->x + kSettingsTab.x, window->y + kSettingsTab.y));
    std::optional<Screenshot> settings;
    EXPECT_TRUE(waitUntil(10s,
                          [&] {
                              settings = shoot("settings-page.png");
                              if (!settings) return false;
                              const Screenshot::Colour panel =
                                  at(*settings, *window, kPanelX, kPanelY, kPanelW, kPanelH);
                              return difference(panel, homePanel) > 6;
                          }))
        << "the settings page did not show; see " << (output / "settings-page.png");
    // The about tab: the launcher's own page (build, folder, log, support).
    // Below its one panel the about page is bare navy, where the settings page
    // has its next section.
    ASSERT_TRUE(session->click(window->x + kAboutTab.x, window->y + kAboutTab.y));
    std::optional<Screenshot> about;
    EXPECT_TRUE(waitUntil(10s,
                          [&] {
                              about = shoot("about-page.png");
                              if (!about) return false;
                              const Screenshot::Colour panel = at(*about, *window, kPanelX, kPanelY, kPanelW, kPanelH);
                              return difference(panel, homePanel) > 6 &&
                                     at(*about, *window, 40, 620, 1200, 70).spread < 3;
                          }))
        << "the about page did not show; see " << (output / "about-page.png");
    ASSERT_TRUE(session->click(window->x + kHomeTab.x, window->y + kHomeTab.y));
    EXPECT_TRUE(waitUntil(10s, [&] {
        const auto shot = shoot("home-again.png");
        return shot && looksEnabled(playButton(*shot, *window));
    }));

    // JOUER starts the client with its keyword in the install directory and ends the launcher.
    ASSERT_TRUE(session->click(window->x + kPlayButton.x, window->y + kPlayButton.y));
    const auto end = launcher->waitFor(20s);
    ASSERT_TRUE(end.has_value()) << "the launcher did not end after JOUER";
    EXPECT_EQ(end->exitCode, std::optional<int>(0)) << "signal " << end->signal.value_or(0);
    EXPECT_TRUE(waitUntil(10s, [&] { return fs::exists(install / "client_started.txt"); }));
    EXPECT_EQ(readFile(install / "client_started.txt"), "korvale\n" + install.string() + "\n");
}

// The patch server answers 503 at first: the run fails with no client to
// start, and "Reessayer" stands where JOUER was. Once the release is there,
// it runs the update again in the same launcher; the slow files leave time to
// see the time left, and JOUER then starts the delivered client.
TEST_F(DesktopLauncherTest, RetryAfterAFailedUpdateRunsItAgainInTheSameLauncher) {
    server.serve("/patch/version.json", TestResponse::text("down for maintenance", 503));
    writeFile(install / "patcher.ini", "BaseUrl=" + server.baseUrl() + "\r\nConnections=1\r\n");
    auto launcher = startLauncher();
    const auto window = session->findWindow(kTitle, 30s);
    ASSERT_TRUE(window.has_value()) << launcherState(*launcher);
    // JOUER disabled is grey; the retry pill in its place is blue.
    std::optional<Screenshot> failed;
    ASSERT_TRUE(waitUntil(30s,
                          [&] {
                              failed = shoot("retry-after-failure.png");
                              return failed && looksEnabled(playButton(*failed, *window));
                          }))
        << "no retry button; see " << (output / "retry-after-failure.png") << "; " << launcherState(*launcher);
    EXPECT_EQ(server.requestsFor("/patch/version.json").size(), 1u);

    // 160 files of 100 kB, each answered 100 ms late, one connection: about 1 Mo/s for 16 s.
    ReleaseBuilder r;
    r.version(2).add("Korvale.exe", kStubClient);
    for (int i = 0; i < 160; ++i)
        r.add("Data/Maps/zone" + std::to_string(i) + ".map", std::string(100000, static_cast<char>('a' + i % 26)));
    for (auto [path, body] : r.servedFiles()) {
        TestResponse response = TestResponse::text(std::move(body));
        if (path != "/patch/version.json") response.delay = 100ms;
        server.serve(path, std::move(response));
    }
    ASSERT_TRUE(session->click(window->x + kPlayButton.x, window->y + kPlayButton.y));
    ASSERT_TRUE(waitUntil(20s, [&] { return server.requestsFor("/patch/version.json").size() == 2; }))
        << "the retry did not ask for the manifest again; " << launcherState(*launcher);
    // The time left shows once bytes have flowed for 2 s.
    std::this_thread::sleep_for(4500ms);
    EXPECT_NE(readFile(install / "patch_manifest.json"), r.manifestText()) << "the download was over too soon";
    // A loaded machine may take seconds to write the picture; it shows the moment it was taken.
    EXPECT_TRUE(shoot("time-left.png").has_value());

    ASSERT_TRUE(waitUntil(90s, [&] { return readFile(install / "patch_manifest.json") == r.manifestText(); }))
        << launcherState(*launcher);
    EXPECT_TRUE(waitUntil(20s, [&] {
        const auto shot = shoot("after-retry.png");
        return shot && looksEnabled(playButton(*shot, *window));
    }));
    ASSERT_TRUE(session->click(window->x + kPlayButton.x, window->y + kPlayButton.y));
    const auto end = launcher->waitFor(20s);
    ASSERT_TRUE(end.has_value()) << "JOUER did not end the launcher after the retry";
    EXPECT_EQ(end->exitCode, std::optional<int>(0));
    EXPECT_TRUE(waitUntil(10s, [&] { return fs::exists(install / "client_started.txt"); }));
}

TEST_F(DesktopLauncherTest, TheWebViewNeverShowsItsBrowser) {
    writeFile(install / "patcher.ini", "BaseUrl=http://127.0.0.1:" + std::to_string(unusedLocalPort()) + "\r\n");
    auto launcher = startLauncher();
    const auto window = session->findWindow(kTitle, 30s);
    ASSERT_TRUE(window.has_value()) << launcherState(*launcher);
    // From its first frame the view shows the page's navy, never a white sheet.
    const auto first = shoot("first-frame.png");
    ASSERT_TRUE(first.has_value());
    const Screenshot::Colour content = at(*first, *window, 100, 300, 1080, 400);
    EXPECT_LT(content.r + content.g + content.b, 3 * 200) << "white before the page; see first-frame.png";

    std::optional<Screenshot> start;
    ASSERT_TRUE(waitUntil(20s,
                          [&] {
                              start = shoot("browser-start.png");
                              return start && looksLikeTheLogo(at(*start, *window, kLogoX, kLogoY, kLogoW, kLogoH));
                          }))
        << "the page was not drawn; " << launcherState(*launcher);
    ASSERT_TRUE(session->click(window->x + kSettingsTab.x, window->y + kSettingsTab.y));
    // A loaded machine may take more than a second to draw the tab: wait for it, then let it settle.
    const Screenshot::Colour homePanel = at(*start, *window, 640, 400, 300, 250);
    ASSERT_TRUE(waitUntil(20s, [&] {
        const auto shot = shoot("browser-settings.png");
        return shot && difference(at(*shot, *window, 640, 400, 300, 250), homePanel) > 6;
    })) << "the settings tab was not drawn; see browser-settings.png";
    std::this_thread::sleep_for(1s);
    const auto before = shoot("browser-before.png");
    ASSERT_TRUE(before.has_value());
    const auto regionsOf = [&](const Screenshot& shot) {
        return std::vector<Screenshot::Colour>{at(shot, *window, kPanelX, kPanelY, kPanelW, kPanelH),
                                               at(shot, *window, 640, 400, 300, 250),
                                               at(shot, *window, 600, 220, 500, 20)};
    };
    const auto expectUnchanged = [&](const std::string& name, const std::string& what) {
        const auto after = shoot(name);
        ASSERT_TRUE(after.has_value());
        const auto was = regionsOf(*before), now = regionsOf(*after);
        for (std::size_t i = 0; i < was.size(); ++i)
            EXPECT_LE(difference(was[i], now[i]), 4) << what << " changed region " << i << "; see " << name;
    };

    // A right click opens no menu.
    ASSERT_TRUE(session->tool(
        {"xdotool", "mousemove", std::to_string(window->x + 660), std::to_string(window->y + 380), "click", "3"}));
    std::this_thread::sleep_for(1s);
    expectUnchanged("browser-right-click.png", "a right click");
    session->tool({"xdotool", "key", "Escape"});

    // Reload, zoom and history keys and buttons do nothing: still the settings page, same size.
    session->tool({"xdotool", "windowactivate", "--sync", window->id});
    for (const char* keys : {"F5", "ctrl+r", "ctrl+shift+r", "ctrl+F5", "ctrl+plus", "ctrl+minus", "ctrl+0", "alt+Left",
                             "alt+Right", "XF86Back", "XF86Reload"})
        session->tool({"xdotool", "key", keys});
    session->tool({"xdotool", "click", "8"});
    session->tool({"xdotool", "keydown", "ctrl", "click", "4", "click", "4", "keyup", "ctrl"});
    std::this_thread::sleep_for(1500ms);
    expectUnchanged("browser-keys.png", "the browser keys");
    EXPECT_FALSE(launcher->waitFor(0ms).has_value()) << launcherState(*launcher);
}

// Started with --dir, the launcher works on that folder, as patcher-cli does:
// its configuration, the update and the record are there, and nothing lands
// beside the program.
TEST_F(DesktopLauncherTest, DirNamesTheFolderItUpdates) {
    const ReleaseBuilder r = release();
    for (const auto& [path, body] : r.servedFiles()) server.serve(path, TestResponse::text(body));
    const fs::path game = temp / "game dir";
    fs::create_directories(game);
    fs::rename(install / "patcher.ini", game / "patcher.ini");

    auto launcher = startLauncher({"--dir", game.string()});
    ASSERT_TRUE(session->findWindow(kTitle, 30s).has_value()) << launcherState(*launcher);
    ASSERT_TRUE(waitUntil(60s, [&] { return readFile(game / "patch_manifest.json") == r.manifestText(); }))
        << launcherState(*launcher);
    for (const ReleaseFile& file : r.files()) EXPECT_EQ(readFile(game / file.path), file.content) << file.path;
    for (const char* name : {"patcher.ini", "patch_manifest.json", "Data", "WebView2Data"})
        EXPECT_FALSE(fs::exists(install / name)) << name;
    EXPECT_FALSE(launcher->waitFor(0ms).has_value()) << launcherState(*launcher);
}

// Started by a self-update's start check, the real launcher reports once it
// reaches its first run, and its run keeps the old launcher, the way back,
// for the old one to decide.
TEST_F(DesktopLauncherTest, UnderItsStartCheckItReportsAtItsFirstRunAndKeepsTheOldLauncher) {
    const ReleaseBuilder r = release();
    for (const auto& [path, body] : r.servedFiles()) server.serve(path, TestResponse::text(body));
    writeFile(install / "Patcher.old.exe", "the old build");
    ASSERT_TRUE(beginHealthCheck(install));

    auto launcher = startLauncher({"--report-health"});
    ASSERT_TRUE(waitUntil(60s, [&] { return launcherReportedHealthy(install); })) << launcherState(*launcher);
    ASSERT_TRUE(waitUntil(60s, [&] { return readFile(install / "patch_manifest.json") == r.manifestText(); }))
        << launcherState(*launcher);
    EXPECT_EQ(readFile(install / "Patcher.old.exe"), "the old build");
    EXPECT_FALSE(launcher->waitFor(0ms).has_value()) << launcherState(*launcher);
}

// A second launcher on the folder brings the first to the front, restored,
// and ends quietly: no box that the window manager might put behind it.
TEST_F(DesktopLauncherTest, ASecondLauncherOnTheFolderBringsTheFirstToTheFrontAndEnds) {
    writeFile(install / "patcher.ini", "BaseUrl=http://127.0.0.1:" + std::to_string(unusedLocalPort()) + "\r\n");
    auto first = startLauncher();
    const auto window = session->findWindow(kTitle, 30s);
    ASSERT_TRUE(window.has_value()) << launcherState(*first);
    const auto windowState = [&] { return session->tool({"xprop", "-id", window->id, "WM_STATE"}).value_or(""); };
    session->tool({"xdotool", "windowminimize", "--sync", window->id});
    ASSERT_TRUE(waitUntil(10s, [&] { return windowState().find("Iconic") != std::string::npos; }))
        << "the window was not minimised: " << windowState();

    ChildProcess second(secondLauncherOptions());
    const auto end = second.waitFor(20s);
    ASSERT_TRUE(end.has_value()) << "the second launcher did not end; " << readText(secondLauncherLog());
    EXPECT_EQ(end->exitCode, std::optional<int>(0)) << "signal " << end->signal.value_or(0);
    EXPECT_EQ(readText(secondLauncherLog()), "") << "the second launcher ends quietly";
    EXPECT_TRUE(waitUntil(10s, [&] { return windowState().find("Normal") != std::string::npos; }))
        << "the first window was not restored: " << windowState();
    EXPECT_TRUE(waitUntil(10s, [&] {
        const std::string active = session->tool({"xdotool", "getactivewindow"}).value_or("");
        return active.substr(0, active.find('\n')) == window->id;
    })) << "the first window is not in front";
    EXPECT_EQ(windowsTitled(kTitle), std::vector<std::string>{window->id}) << "no box, no second window";
    shoot("second-launcher-raised.png");
    EXPECT_FALSE(first->waitFor(0ms).has_value()) << "the first launcher ended";
}

// A folder held by a launcher that does not answer (here the lock of the test
// itself): the second launcher says so in a box, then ends.
TEST_F(DesktopLauncherTest, ASecondLauncherSaysTheFirstIsOpenWhenItDoesNotAnswer) {
    const auto held = lockInstallDir(install, 0ms);
    ASSERT_NE(held, nullptr);
    ChildProcess second(secondLauncherOptions());
    // Its message box carries the launcher's title.
    std::string dialog;
    EXPECT_TRUE(waitUntil(20s,
                          [&] {
                              const auto ids = windowsTitled(kTitle);
                              if (!ids.empty()) dialog = ids.front();
                              return !dialog.empty();
                          }))
        << "no message box; " << readText(secondLauncherLog());
    shoot("second-launcher.png");
    // Its one button, OK, has the focus: Return closes it.
    if (!dialog.empty()) {
        session->tool({"xdotool", "windowactivate", "--sync", dialog});
        session->tool({"xdotool", "key", "Return"});
    }
    const auto end = second.waitFor(20s);
    ASSERT_TRUE(end.has_value()) << "the second launcher did not end";
    EXPECT_EQ(end->exitCode, std::optional<int>(0));
    EXPECT_NE(readText(secondLauncherLog()).find("Le lanceur est deja ouvert pour ce dossier."), std::string::npos);
}

TEST_F(DesktopLauncherTest, WindowMovesResizesAndMaximisesThroughThePage) {
    writeFile(install / "patcher.ini", "BaseUrl=http://127.0.0.1:" + std::to_string(unusedLocalPort()) + "\r\n");
    auto launcher = startLauncher();
    const auto start = session->findWindow(kTitle, 30s);
    ASSERT_TRUE(start.has_value()) << launcherState(*launcher);
    const auto placeIs = [&](int x, int y, int width, int height) {
        return waitUntil(10s, [&] {
            const auto now = session->placeOf(start->id);
            return now && now->x == x && now->y == y && now->width == width && now->height == height;
        });
    };
    // The page commands work once the page has loaded and drawn itself.
    ASSERT_TRUE(waitUntil(20s,
                          [&] {
                              const auto shot = shoot("window-commands-start.png");
                              return shot && looksLikeTheLogo(at(*shot, *start, kLogoX, kLogoY, kLogoW, kLogoH));
                          }))
        << "the page was not drawn; " << launcherState(*launcher);

    // The drag strip moves the window with the pointer.
    ASSERT_TRUE(session->drag(start->x + kDragStrip.x, start->y + kDragStrip.y, start->x + kDragStrip.x - 100,
                              start->y + kDragStrip.y + 50));
    EXPECT_TRUE(placeIs(start->x - 100, start->y + 50, 1280, 800)) << "the drag strip did not move the window";
    const int left = start->x - 100, top = start->y + 50;

    // The 6-pixel band at the right edge resizes; the window stops at its minimum width.
    ASSERT_TRUE(session->drag(left + 1277, top + 400, left + 1277 + 120, top + 400));
    EXPECT_TRUE(placeIs(left, top, 1400, 800)) << "the right edge did not resize the window";
    ASSERT_TRUE(session->drag(left + 1397, top + 400, left + 1397 - 700, top + 400));
    EXPECT_TRUE(placeIs(left, top, 1000, 800)) << "the window went below its minimum width";
    // The bottom-left corner resizes both ways at once, the height down to its minimum.
    ASSERT_TRUE(session->drag(left + 2, top + 797, left + 2 - 40, top + 797 - 400));
    EXPECT_TRUE(placeIs(left - 40, top, 1040, 640)) << "the corner did not resize within the minimum size";
    const auto before = session->placeOf(start->id);
    ASSERT_TRUE(before.has_value());

    // The page's maximise button fills the screen, a second click restores the window to its place.
    const int maxButtonFromRight = before->width - (1280 - kMaximiseButton.x);
    ASSERT_TRUE(session->click(before->x + maxButtonFromRight, before->y + kMaximiseButton.y));
    EXPECT_TRUE(placeIs(0, 0, 1920, 1080)) << "the window did not maximise";
    // Maximised, the web view covers the whole window: the button is 6 pixels closer to the corner.
    ASSERT_TRUE(session->click(1920 - (1280 - kMaximiseButton.x) + 6, kMaximiseButton.y - 6));
    EXPECT_TRUE(placeIs(before->x, before->y, before->width, before->height)) << "the window was not restored";

    // The minimise button iconifies the window; the window manager gives it back.
    const auto windowState = [&] { return session->tool({"xprop", "-id", start->id, "WM_STATE"}).value_or(""); };
    ASSERT_TRUE(session->click(before->x + before->width - (1280 - kMinimiseButton.x), before->y + kMinimiseButton.y));
    EXPECT_TRUE(waitUntil(10s, [&] { return windowState().find("Iconic") != std::string::npos; }))
        << "the window was not minimised: " << windowState();
    session->tool({"xdotool", "windowactivate", start->id});
    EXPECT_TRUE(waitUntil(10s, [&] { return windowState().find("Normal") != std::string::npos; }));
    EXPECT_TRUE(placeIs(before->x, before->y, before->width, before->height));

    // The close button ends the launcher with exit code 0.
    ASSERT_TRUE(session->click(before->x + before->width - 6 - 23, before->y + 6 + 19));
    const auto end = launcher->waitFor(20s);
    ASSERT_TRUE(end.has_value()) << "the launcher did not end after the close button";
    EXPECT_EQ(end->exitCode, std::optional<int>(0)) << "signal " << end->signal.value_or(0);
}

}  // namespace
