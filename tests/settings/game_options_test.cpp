#include "settings/game_options.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

// Throws on an unknown id, so a mistyped table entry fails the test instead of checking some other
// row. The reference points into kDefs itself.
const GameOptionDef& classic(std::string_view pageId) {
    for (const GameOptionDef& def : GameOptions::kDefs) {
        if (def.pageId == pageId) return def;
    }
    throw std::invalid_argument(std::string(pageId));
}

const DX11TuneKey& tune(std::string_view id) {
    for (const DX11TuneKey& key : DX11TuneKeys::kKeys) {
        if (key.id == id) return key;
    }
    throw std::invalid_argument(std::string(id));
}

// Marks the document as existing even with no lines, so the "absent" cases mean a missing key in
// an existing file.
SettingsDocument documentOf(std::vector<std::string> lines) {
    SettingsDocument document;
    document.lines = std::move(lines);
    document.exists = true;
    return document;
}

MiniJson::Value number(double v) { return MiniJson::Value(v); }
MiniJson::Value text(const char* v) { return MiniJson::Value(std::string(v)); }

struct ClassicReadCase {
    std::vector<std::string> lines;
    const char* pageId;
    int expected;
};

// The value is parsed from its leading digits, clamped, and only then inverted where the row asks
// for it. "SFXRenderOff 7" becomes 1 by the clamp and 0 by the inversion; "fpslimit 144hz" gives
// 144 and "shadow 1.9" gives 1. Of two lines with the same key the first wins, as the vsync case
// shows.
TEST(ClassicForPage, ReadsClampsAndInverts) {
    const ClassicReadCase cases[] = {
        {{"  SFXRenderOff \t 1  "}, "spellSfx", 0},
        {{"SFXRenderOff 0"}, "spellSfx", 1},
        {{"SFXRenderOff 7"}, "spellSfx", 0},
        {{}, "spellSfx", 1},
        {{}, "freeZoom", 0},
        {{"ZOOMLIMIT 0"}, "freeZoom", 1},
        {{"fpslimit 1200"}, "fpsLimit", 1000},
        {{"fpslimit abc"}, "fpsLimit", 0},
        {{"fpslimit 144hz"}, "fpsLimit", 144},
        {{"WindowAlpha -5"}, "windowAlpha", 0},
        {{}, "windowAlpha", 255},
        {{"Fullscreen 0"}, "fullscreen", 1},
        {{"vsync 1", "vsync 0"}, "vsync", 1},
        {{"shadow 1.9"}, "shadow", 1},
    };
    for (const ClassicReadCase& c : cases) {
        EXPECT_EQ(classicValueForPage(documentOf(c.lines), classic(c.pageId)), c.expected)
            << c.pageId << " from " << (c.lines.empty() ? "(absent)" : c.lines.front());
    }
}

struct ClassicWriteCase {
    const char* pageId;
    MiniJson::Value value;
    const char* expectedLine;
};

// A value that is not a number falls back to the default: text gives "texture 1" and null gives
// "WindowAlpha 255", the same 255 that an absent line reads as. The 1e300 cases need the bounds
// applied before any conversion to int, since casting a double that does not fit is undefined.
TEST(ClassicFromPage, TruncatesInvertsClampsAndWritesDecimal) {
    const ClassicWriteCase cases[] = {
        {"spellSfx", number(1), "SFXRenderOff 0"},
        {"spellSfx", number(0), "SFXRenderOff 1"},
        {"freeZoom", number(1), "ZOOMLIMIT 0"},
        {"freeZoom", number(0.5), "ZOOMLIMIT 1"},  // truncated to 0 before the inversion
        {"freeZoom", number(5), "ZOOMLIMIT 0"},
        {"fpsLimit", number(1200.7), "fpslimit 1000"},
        {"fpsLimit", number(-3.9), "fpslimit 0"},
        {"fpsLimit", number(59.99), "fpslimit 59"},
        {"texture", text("high"), "texture 1"},
        {"windowAlpha", MiniJson::Value(), "WindowAlpha 255"},
        {"windowAlpha", number(1e300), "WindowAlpha 255"},
        {"windowAlpha", number(-1e300), "WindowAlpha 0"},
    };
    for (const ClassicWriteCase& c : cases) {
        // The key is absent here, so a write has to append its line after the unrelated one and
        // the count goes from one to two.
        SettingsDocument document = documentOf({"first line"});
        setClassicFromPage(document, classic(c.pageId), c.value);
        ASSERT_EQ(document.lines.size(), 2u) << c.pageId;
        EXPECT_EQ(document.lines[1], c.expectedLine) << c.pageId;
    }
}

TEST(DecimalFormat, WritesSixSignificantDigitsWithoutTrailingZeros) {
    const std::pair<float, const char*> cases[] = {
        {0.96f, "0.96"},  {24.0f, "24"}, {0.002f, "0.002"}, {0.0001f, "0.0001"},
        {1e-9f, "1e-09"}, {-1.0f, "-1"}, {0.0f, "0"},       {1234567.0f, "1.23457e+06"},
    };
    for (const auto& [value, expected] : cases) {
        EXPECT_EQ(formatDecimal(value), expected);
    }
}

struct TuneReadCase {
    const char* line;  // nullptr: absent
    const char* id;
    const char* expected;
};

TEST(TuneForPage, ReadsAndClampsToTheRowBounds) {
    const TuneReadCase cases[] = {
        {"exposure 9", "exposure", "3"},         {"exposure 0.1", "exposure", "0.2"},
        {"exposure 1.5", "exposure", "1.5"},     {"exposure bright", "exposure", "0.96"},
        {"exposure nan", "exposure", "0.96"},    {"exposure inf", "exposure", "3"},
        {nullptr, "exposure", "0.96"},           {"shadowbias 1e-9", "shadowbias", "1e-09"},
        {"temperature -5", "temperature", "-1"}, {"fxaa 0", "fxaa", "0"},
    };
    for (const TuneReadCase& c : cases) {
        const SettingsDocument document = c.line ? documentOf({c.line}) : documentOf({});
        EXPECT_EQ(formatDecimal(tuneValueForPage(document, tune(c.id))), c.expected) << (c.line ? c.line : c.id);
    }
}

struct TuneWriteCase {
    const char* id;
    MiniJson::Value value;
    const char* expectedLine;
};

// Unlike the classic write test, the key is already present here. The write must replace that line
// where it stands, together with the trailing "; old", and must not add a second one.
TEST(TuneFromPage, WritesTheClampedFloatWithPercentG) {
    const TuneWriteCase cases[] = {
        {"exposure", number(9), "exposure 3"},
        {"exposure", number(0.96), "exposure 0.96"},
        {"exposure", number(-1), "exposure 0.2"},
        {"exposure", text("x"), "exposure 0.96"},
        {"exposure", number(1e300), "exposure 3"},
        {"specpower", number(24), "specpower 24"},
        {"shadowbias", number(0.002), "shadowbias 0.002"},
        {"shadowbias", number(1e-9), "shadowbias 1e-09"},
    };
    for (const TuneWriteCase& c : cases) {
        SettingsDocument document = documentOf({std::string(c.id) + " 1 ; old"});
        setTuneFromPage(document, tune(c.id), c.value);
        ASSERT_EQ(document.lines.size(), 1u) << c.id;
        EXPECT_EQ(document.lines[0], c.expectedLine) << c.id;
    }
}

struct CurrentResolutionCase {
    const char* line;
    Resolution expected;
};

TEST(CurrentResolution, FilePairWhenPositiveElseScreenSize) {
    const Resolution screen{2560, 1440};
    const CurrentResolutionCase cases[] = {
        {"resolution 1920 1080", {1920, 1080}}, {"resolution 1920x1080", screen},
        {"resolution 0 1080", screen},          {"resolution 1920", screen},
        {"Resolution 1280 720", screen},
    };
    for (const CurrentResolutionCase& c : cases) {
        EXPECT_EQ(currentResolution(documentOf({c.line}), screen), c.expected) << c.line;
    }
    EXPECT_EQ(currentResolution(documentOf({}), Resolution{}), Resolution{});
}

struct ResolutionWriteCase {
    MiniJson::Value width;
    MiniJson::Value height;
    const char* expectedLine;
};

// A pair out of bounds is dropped, not clamped as the single options are: one bad side leaves the
// old line as it was. Fractions are cut first, so 1920.9 by 1080.2 is written as 1920 1080. A
// width of 640, a height of 480 and 16384 for both are still accepted, while the text "1920" is
// not converted to a number.
TEST(ResolutionFromPage, WritesOnlyAPairWithinBounds) {
    const char* unchanged = "resolution 1024 768";
    const ResolutionWriteCase cases[] = {
        {number(1920), number(1080), "resolution 1920 1080"},
        {number(1920.9), number(1080.2), "resolution 1920 1080"},
        {number(640), number(480), "resolution 640 480"},
        {number(16384), number(16384), "resolution 16384 16384"},
        {number(600), number(1080), unchanged},
        {number(1920), number(479), unchanged},
        {number(16385), number(1080), unchanged},
        {text("1920"), number(1080), unchanged},
        {number(1e300), number(1080), unchanged},
    };
    for (const ResolutionWriteCase& c : cases) {
        SettingsDocument document = documentOf({unchanged});
        setResolutionFromPage(document, c.width, c.height);
        ASSERT_EQ(document.lines.size(), 1u);
        EXPECT_EQ(document.lines[0], c.expectedLine);
    }
}

struct OfferedCase {
    const char* name;
    Resolution current;
    std::vector<Resolution> modes;
    std::vector<Resolution> expected;
};

TEST(OfferedResolutions, FixedListUpToTheLargestModePlusTheCurrentPair) {
    const OfferedCase cases[] = {
        {"current above the display's modes",
         {1920, 1080},
         {{1600, 900}, {1280, 720}, {800, 600}},
         {{800, 600},
          {1024, 768},
          {1152, 864},
          {1280, 720},
          {1280, 800},
          {1366, 768},
          {1440, 900},
          {1600, 900},
          {1920, 1080}}},
        {"no display: 800x600 bound, size unknown", {0, 0}, {}, {{800, 600}}},
        {"current already offered is not repeated", {1024, 768}, {{1024, 768}}, {{800, 600}, {1024, 768}}},
        {"odd current pair is sorted in", {1000, 700}, {{1024, 768}}, {{800, 600}, {1000, 700}, {1024, 768}}},
        {"largest width and height are taken separately",
         {1280, 1024},
         {{2560, 1080}, {1280, 1440}},
         {{800, 600},
          {1024, 768},
          {1152, 864},
          {1280, 720},
          {1280, 800},
          {1280, 1024},
          {1366, 768},
          {1440, 900},
          {1600, 900},
          {1600, 1200},
          {1680, 1050},
          {1920, 1080},
          {1920, 1200},
          {2560, 1440}}},
        {"a current pair with one zero is not added", {1920, 0}, {}, {{800, 600}}},
    };
    for (const OfferedCase& c : cases) {
        EXPECT_EQ(offeredResolutions(c.current, c.modes), c.expected) << c.name;
    }
}

}  // namespace
