/*
 * Checks the options message sent to the page, built from a settings document and a description of
 * the display. Each test serialises the message to text. One compares that text with a golden
 * file, while the others mostly parse it back and look up fields by name, so they do not depend on
 * field order.
 */
#include "ui/page_protocol.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace {

// Gives fixed modes and a fixed screen size, so the results do not depend on the machine running
// the tests.
class FakeDisplay : public DisplayInfo {
public:
    FakeDisplay(std::vector<Resolution> modes, Resolution size) : modes_(std::move(modes)), size_(size) {}
    std::vector<Resolution> displayModes() const override { return modes_; }
    Resolution primaryScreenSize() const override { return size_; }

private:
    std::vector<Resolution> modes_;
    Resolution size_;
};

// No modes and a 0 by 0 screen: the golden text is compared against this display.
const FakeDisplay kHeadless({}, {0, 0});
const FakeDisplay kFullHd({{1920, 1080}, {1280, 720}}, {1920, 1080});

MiniJson::Value parse(const std::string& text) {
    std::size_t position = 0;
    return MiniJson::parseValue(text, position);
}

// The reference points into the message, which must outlive it. A missing member throws, so the
// test fails there instead of following a null pointer.
const MiniJson::Value& valuesOf(const MiniJson::Value& message) {
    const MiniJson::Value* values = message.find("values");
    if (!values) throw std::runtime_error("no values");
    return *values;
}

// Throws with the field's name when it is absent or not a number, which tells the reader which
// field broke.
double valueNumber(const MiniJson::Value& message, const char* name) {
    const MiniJson::Value* value = valuesOf(message).find(name);
    if (!value || !value->isNumber()) throw std::runtime_error(name);
    return value->number();
}

// The "options" message of a settings document, as the page receives it.
std::string optionsText(const SettingsDocument& document, const DisplayInfo& display) {
    return wideToUtf8(pageJson(optionsPage(document, display)));
}

TEST(OptionsMessage, MissingFileMatchesTheGoldenTextByteForByte) {
    const SettingsDocument missing;
    const std::string golden =
        readFile(std::filesystem::path(PATCHER_SOURCE_DIR) / "tests/ui/golden/options_missing_file.json");
    // An empty golden text is reported by itself, before the comparison.
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(optionsText(missing, kHeadless), golden);
}

TEST(OptionsMessage, MissingFileGivesThePageDefaults) {
    // With no file, the resolution comes from the display: the 1920 and 1080 expected below are
    // the primary screen size of kFullHd.
    const MiniJson::Value message = parse(optionsText(SettingsDocument{}, kFullHd));
    EXPECT_FALSE(message.find("iniExists")->boolean());
    const std::pair<const char*, double> expected[] = {
        {"resWidth", 1920}, {"resHeight", 1080}, {"fullscreen", 1},    {"fpsLimit", 0},    {"spellSfx", 1},
        {"itemSfx", 1},     {"freeZoom", 0},     {"windowAlpha", 255}, {"exposure", 0.96}, {"shadowbias", 0.002},
    };
    for (const auto& [name, value] : expected) {
        EXPECT_DOUBLE_EQ(valueNumber(message, name), value) << name;
    }
    const MiniJson::Value& tune = *message.find("tune");
    ASSERT_EQ(tune.elements().size(), 61u);
    EXPECT_TRUE(tune.elements()[1].find("hint")->isNull());  // contrast
    EXPECT_EQ(tune.elements()[0].find("hint")->string(), "Luminosite generale de la scene avant les couleurs.");
    EXPECT_EQ(message.find("tuneGroups")->elements().size(), 8u);
}

TEST(OptionsMessage, ReflectsTheFile) {
    SettingsDocument document;
    document.exists = true;
    // Each line tests one rule: SFXRenderOff 1 is inverted into spellSfx 0, exposure 9 is held to
    // 3 and fpslimit 1200 to 1000, while 1e-9 passes through as it is.
    document.lines = {"resolution 1000 700", "SFXRenderOff 1", "exposure 9", "shadowbias 1e-9", "fpslimit 1200"};
    const std::string text = optionsText(document, kFullHd);
    // Looked up in the raw text because parsing would hide how the exponent is written.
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
    // The file's 1000 by 700 is offered among the other sizes, sorted by width and then height.
    // The display names its two modes largest first, yet each appears once and in its sorted
    // place.
    const std::vector<std::pair<double, double>> expected = {{800, 600},  {1000, 700}, {1024, 768},  {1152, 864},
                                                             {1280, 720}, {1280, 800}, {1280, 1024}, {1366, 768},
                                                             {1440, 900}, {1600, 900}, {1680, 1050}, {1920, 1080}};
    EXPECT_EQ(offered, expected);
}

}  // namespace
