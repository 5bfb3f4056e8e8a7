#include "settings/options_exchange.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "settings/settings_commands.h"
#include "support/temp_dir.h"

namespace {

MiniJson::Value parse(const std::string& text) {
    std::size_t position = 0;
    return MiniJson::parseValue(text, position);
}

const std::vector<std::string> kHandWritten = {
    "; written by hand",   "vsync 0", "", "customKey keep this", "SFXRenderOff 0", "vsync 1", "exposure 1.5",
    "resolution 1024 768",
};

// The expected member holds the whole document after the save, so an unwanted change to another
// line fails the case as well.
struct SaveCase {
    const char* name;
    const char* values;  // the "values" member as the page sends it
    std::vector<std::string> expected;
};

TEST(ApplyPageValues, ChangesOnlyTheLinesNamedByTheValues) {
    std::vector<std::string> vsyncOn = kHandWritten;
    vsyncOn[1] = "vsync 1";
    std::vector<std::string> zoomAppended = kHandWritten;
    // freeZoom 1 is stored inverted as "ZOOMLIMIT 0". The key is not in the hand-written lines, so
    // it goes at the end.
    zoomAppended.push_back("ZOOMLIMIT 0");
    std::vector<std::string> exposureClamped = kHandWritten;
    // Out of range values are clamped for this setting: 9 becomes 3.
    exposureClamped[6] = "exposure 3";
    std::vector<std::string> resolution = kHandWritten;
    resolution[7] = "resolution 1920 1080";
    std::vector<std::string> several = kHandWritten;
    // spellSfx 0 turns into "SFXRenderOff 1" in place, while the two keys that had no line are
    // appended, fpslimit before fogscale.
    several[4] = "SFXRenderOff 1";
    several.push_back("fpslimit 144");
    several.push_back("fogscale 2.5");

    // Width and height are accepted only as a pair. A width of 600 is refused rather than clamped,
    // and a width alone changes nothing. Member names are case-sensitive, so "VSYNC" counts as
    // unknown.
    const SaveCase cases[] = {
        {"only vsync", R"({"vsync":1})", vsyncOn},
        {"freeZoom appended", R"({"freeZoom":1})", zoomAppended},
        {"exposure clamped", R"({"exposure":9})", exposureClamped},
        {"resolution pair", R"({"resWidth":1920,"resHeight":1080})", resolution},
        {"resolution too narrow", R"({"resWidth":600,"resHeight":1080})", kHandWritten},
        {"resolution half given", R"({"resWidth":1920})", kHandWritten},
        {"unknown members ignored", R"({"madeUp":3,"VSYNC":1})", kHandWritten},
        {"values not an object", R"([1,2])", kHandWritten},
        {"several rows", R"({"spellSfx":0,"fpsLimit":144,"fogscale":2.5})", several},
    };
    for (const SaveCase& c : cases) {
        // A new document per case keeps one case's edits out of the next.
        SettingsDocument document;
        document.exists = true;
        document.lines = kHandWritten;
        applyPageValues(document, parse(c.values));
        EXPECT_EQ(document.lines, c.expected) << c.name;
    }
}

// The dispatcher's entry points, on zhon.ini in a temporary install folder.
class SettingsCommands : public InstallDirTest {
protected:
    std::filesystem::path ini() const { return install_.dir() / "zhon.ini"; }
};

TEST_F(SettingsCommands, SaveWithOnlyVsyncRewritesThatLine) {
    writeFile(ini(), "; hand\nvsync 0\n\nother 5\n");
    const SaveOptionsResult result =
        saveOptions(install_.dir(), parse(R"({"action":"saveOptions","values":{"vsync":1}})"));
    EXPECT_TRUE(result.ok);
    EXPECT_TRUE(result.message.ok);
    EXPECT_EQ(readFile(ini()), "; hand\r\nvsync 1\r\n\r\nother 5\r\n");
}

// Settings that the page did not send are not filled in with defaults: two values give exactly two
// lines, with exposure 9 clamped to 3.
TEST_F(SettingsCommands, FirstSaveCreatesTheFileWithTheManagedLinesOnly) {
    const SaveOptionsResult result =
        saveOptions(install_.dir(), parse(R"({"action":"saveOptions","values":{"freeZoom":1,"exposure":9}})"));
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(readFile(ini()), "ZOOMLIMIT 0\r\nexposure 3\r\n");
}

TEST_F(SettingsCommands, SaveWithoutValuesWritesNothingAndFails) {
    const SaveOptionsResult result = saveOptions(install_.dir(), parse(R"({"action":"saveOptions"})"));
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(result.message.ok);
    EXPECT_FALSE(std::filesystem::exists(ini()));
}

TEST_F(SettingsCommands, SaveFailsWhenTheFileCannotBeWritten) {
    std::filesystem::create_directory(ini());
    const SaveOptionsResult result =
        saveOptions(install_.dir(), parse(R"({"action":"saveOptions","values":{"vsync":1}})"));
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(result.message.ok);
}

TEST_F(SettingsCommands, OptionsMessageReadsTheInstallFolder) {
    EXPECT_FALSE(optionsMessage(install_.dir()).iniExists);
    writeFile(ini(), "vsync 1\n");
    const OptionsPage page = optionsMessage(install_.dir());
    EXPECT_TRUE(page.iniExists);
    ASSERT_EQ(page.classicValues.size(), GameOptions::kDefs.size());
    EXPECT_EQ(std::string(GameOptions::kDefs[2].pageId), "vsync");
    EXPECT_EQ(page.classicValues[2], 1);
}

}  // namespace
