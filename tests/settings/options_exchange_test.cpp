/*
 * Follows the settings exchange in both directions. A SettingsDocument and a display go in and the
 * JSON text for the page comes out, while the page's values go in and changed document lines come
 * out. The first tests work on documents in memory with a fake display. The SettingsCommands tests
 * then run saveOptions and optionsMessage against a real file. Most option messages are parsed
 * before checking, and exact text is compared where the spelling or the member order matters.
 */
#include "settings/options_exchange.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "settings/settings_commands.h"
#include "support/temp_dir.h"

namespace {

// Gives fixed answers in place of the real screen, so the expected defaults and resolution lists
// are the same on every machine.
class FakeDisplay : public DisplayInfo {
public:
    FakeDisplay(std::vector<Resolution> modes, Resolution size) : modes_(std::move(modes)), size_(size) {}
    std::vector<Resolution> displayModes() const override { return modes_; }
    Resolution primaryScreenSize() const override { return size_; }

private:
    std::vector<Resolution> modes_;
    Resolution size_;
};

// No display modes and a size of 0 by 0. The golden text was made for this display, so changing it
// means changing the golden file too.
const FakeDisplay kHeadless({}, {0, 0});
const FakeDisplay kFullHd({{1920, 1080}, {1280, 720}}, {1920, 1080});

MiniJson::Value parse(const std::string& text) {
    std::size_t position = 0;
    return MiniJson::parseValue(text, position);
}

// The returned reference points into the message, so the message must outlive it. A missing member
// throws, which GoogleTest reports as a failure of the running test.
const MiniJson::Value& valuesOf(const MiniJson::Value& message) {
    const MiniJson::Value* values = message.find("values");
    if (!values) throw std::runtime_error("no values");
    return *values;
}

// The exception text is the member's name, so a failure tells which value was absent or not a
// number.
double valueNumber(const MiniJson::Value& message, const char* name) {
    const MiniJson::Value* value = valuesOf(message).find(name);
    if (!value || !value->isNumber()) throw std::runtime_error(name);
    return value->number();
}

TEST(OptionsMessage, MissingFileMatchesTheGoldenTextByteForByte) {
    const SettingsDocument missing;
    const std::string golden = readFile(std::filesystem::path(PATCHER_SOURCE_DIR) /
                                         "tests/settings/golden/options_missing_file.json");
    // Stops here if the golden file could not be read or is empty, which is easier to understand
    // than a mismatch against an empty string.
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(buildOptionsText(missing, kHeadless), golden);
}

TEST(OptionsMessage, MissingFileGivesThePageDefaults) {
    // A default-constructed document stands for a missing file. The expected 1920 by 1080 equals
    // the primary screen size that kFullHd reports.
    const MiniJson::Value message = parse(buildOptionsText(SettingsDocument{}, kFullHd));
    EXPECT_FALSE(message.find("iniExists")->boolean());
    const std::pair<const char*, double> expected[] = {
        {"resWidth", 1920}, {"resHeight", 1080}, {"fullscreen", 1}, {"fpsLimit", 0},
        {"spellSfx", 1},    {"itemSfx", 1},      {"freeZoom", 0},   {"windowAlpha", 255},
        {"exposure", 0.96}, {"shadowbias", 0.002},
    };
    for (const auto& [name, value] : expected) {
        // The tolerance is a few units in the last place of a double. A float 0.96 widened to
        // double is about 0.95999998 and would fail, so the message has to carry the short
        // decimal.
        EXPECT_DOUBLE_EQ(valueNumber(message, name), value) << name;
    }
    const MiniJson::Value& tune = *message.find("tune");
    // Must hold before the rows are indexed below. The count is fixed on purpose: adding or
    // removing a tune row means updating it.
    ASSERT_EQ(tune.elements().size(), 61u);
    // A row without a hint still has the member, with a null value. If the member were left out,
    // find would have nothing to return here.
    EXPECT_TRUE(tune.elements()[1].find("hint")->isNull());  // contrast
    EXPECT_EQ(tune.elements()[0].find("hint")->string(), "Luminosite generale de la scene avant les couleurs.");
    EXPECT_EQ(message.find("tuneGroups")->elements().size(), 8u);
}

TEST(OptionsMessage, ReflectsTheFile) {
    SettingsDocument document;
    document.exists = true;
    // Each line tries one rule: "SFXRenderOff 1" comes back inverted as spellSfx 0, exposure 9 is
    // cut to 3, fpslimit 1200 is cut to 1000, and shadowbias 1e-9 must survive as a very small
    // number.
    document.lines = {"resolution 1000 700", "SFXRenderOff 1", "exposure 9", "shadowbias 1e-9", "fpslimit 1200"};
    const std::string text = buildOptionsText(document, kFullHd);
    // Checked on the raw text, because after parsing the exponent form could no longer be told
    // from another spelling of the number.
    EXPECT_NE(text.find("\"shadowbias\":1e-09"), std::string::npos);
    const MiniJson::Value message = parse(text);
    EXPECT_TRUE(message.find("iniExists")->boolean());
    EXPECT_EQ(valueNumber(message, "resWidth"), 1000);
    EXPECT_EQ(valueNumber(message, "resHeight"), 700);
    EXPECT_EQ(valueNumber(message, "spellSfx"), 0);
    EXPECT_EQ(valueNumber(message, "exposure"), 3);
    EXPECT_EQ(valueNumber(message, "fpsLimit"), 1000);
    std::vector<std::pair<double, double>> offered;
    for (const MiniJson::Value& pair : message.find("resolutions")->elements()) {
        offered.emplace_back(pair.elements().at(0).number(), pair.elements().at(1).number());
    }
    // The file's own 1000 by 700 is offered along with the display's modes and other common sizes.
    // The order is by width, then by height, as in 1280x720, 1280x800, 1280x1024, and 1280x720
    // appears once.
    const std::vector<std::pair<double, double>> expected = {
        {800, 600}, {1000, 700}, {1024, 768}, {1152, 864}, {1280, 720}, {1280, 800},
        {1280, 1024}, {1366, 768}, {1440, 900}, {1600, 900}, {1680, 1050}, {1920, 1080}};
    EXPECT_EQ(offered, expected);
}

TEST(OptionsSavedMessage, CarriesTheResult) {
    EXPECT_EQ(buildOptionsSavedText(true), "{\"type\":\"optionsSaved\",\"ok\":true}");
    EXPECT_EQ(buildOptionsSavedText(false), "{\"type\":\"optionsSaved\",\"ok\":false}");
}

// The tests below change copies of these lines by index, so inserting a line here shifts their
// expectations. The key vsync stands at index 1 and again at index 5, to show that a save touches
// the first one alone.
const std::vector<std::string> kHandWritten = {
    "; written by hand",
    "vsync 0",
    "",
    "customKey keep this",
    "SFXRenderOff 0",
    "vsync 1",
    "exposure 1.5",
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
    const SaveOptionsResult result = saveOptions(install_.dir(), parse(R"({"action":"saveOptions","values":{"vsync":1}})"));
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(wideToUtf8(result.message), "{\"type\":\"optionsSaved\",\"ok\":true}");
    // The file went in with bare line feeds and comes out with carriage return and line feed on
    // every line, including the blank and the unmanaged ones.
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

// Without a "values" member the save is refused before the disk is touched, so not even an empty
// file appears.
TEST_F(SettingsCommands, SaveWithoutValuesWritesNothingAndFails) {
    const SaveOptionsResult result = saveOptions(install_.dir(), parse(R"({"action":"saveOptions"})"));
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(wideToUtf8(result.message), "{\"type\":\"optionsSaved\",\"ok\":false}");
    EXPECT_FALSE(std::filesystem::exists(ini()));
}

TEST_F(SettingsCommands, SaveFailsWhenTheFileCannotBeWritten) {
    // A directory with the file's name makes the write fail without relying on file permissions.
    std::filesystem::create_directory(ini());
    const SaveOptionsResult result = saveOptions(install_.dir(), parse(R"({"action":"saveOptions","values":{"vsync":1}})"));
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(wideToUtf8(result.message), "{\"type\":\"optionsSaved\",\"ok\":false}");
}

TEST_F(SettingsCommands, OptionsMessageReadsTheInstallFolder) {
    // No file has been written yet at this point. The prefix also fixes the order of the first two
    // members.
    EXPECT_TRUE(wideToUtf8(optionsMessage(install_.dir())).starts_with("{\"type\":\"options\",\"iniExists\":false,"));
    writeFile(ini(), "vsync 1\n");
    // The second call must see the file written after the first one, so the settings are read
    // again for each message.
    const MiniJson::Value message = parse(wideToUtf8(optionsMessage(install_.dir())));
    EXPECT_TRUE(message.find("iniExists")->boolean());
    EXPECT_EQ(valueNumber(message, "vsync"), 1);
}

}  // namespace
