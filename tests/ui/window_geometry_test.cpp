/*
 * Fixes the pixel arithmetic for the window's start position, resize edges, web view inset and
 * size limits, at 96 dpi first and then at other scales. No window is opened: rectangles go in and
 * values come out. Rectangles are given as left, top, right, bottom, with right and bottom one
 * past the last pixel. The functions have to agree with one another, since the band that
 * webViewBounds leaves free must be the one hitTest reports as a resize edge.
 */
#include "ui/window_geometry.h"

#include <gtest/gtest.h>

#include <optional>

using namespace WindowGeometry;

namespace {

struct PlacementCase {
    const char* name;
    Rect workArea;
    // Edges, not a size: {320, 120, 1600, 920} is a window of 1280 x 800.
    Rect expected;
};

class StartPlacement : public testing::TestWithParam<PlacementCase> {};

// The wanted size is 1280 x 800, cut to the work area where that is smaller, and the spare space
// is halved. For 1920 x 1040 that gives 640 / 2 = 320 and 240 / 2 = 120; a height of 728 leaves no
// spare, so the top is 0.
TEST_P(StartPlacement, CentresTheClampedSizeOnTheWorkArea) {
    EXPECT_EQ(startPlacement(GetParam().workArea), GetParam().expected);
}

// In PanelAtTopOddSpare the spare width 641 halves to 320 and the spare height 253 to 126, which
// added to the top of 27 gives 153. The case names become test names, for which GoogleTest accepts
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    WorkAreas, StartPlacement,
    testing::Values(PlacementCase{"FullHdAtOrigin", {0, 0, 1920, 1040}, {320, 120, 1600, 920}},
                    PlacementCase{"SmallLaptopClampsHeight", {0, 0, 1366, 728}, {43, 0, 1323, 728}},
                    PlacementCase{"ExactFit", {0, 0, 1280, 800}, {0, 0, 1280, 800}},
                    PlacementCase{"TinyScreenClampsBoth", {0, 0, 800, 600}, {0, 0, 800, 600}},
                    // A monitor left of and above the primary one, with a panel at its top.
                    PlacementCase{"NegativeOffsetMonitor", {-1920, -1040, 0, 0}, {-1600, -920, -320, -120}},
                    PlacementCase{"PanelAtTopOddSpare", {0, 27, 1921, 1080}, {320, 153, 1600, 953}}),
    [](const testing::TestParamInfo<PlacementCase>& tested) { return std::string(tested.param.name); });

struct HitCase {
    const char* name;
    Point point;
    HitZone expected;
};

// A normal window at (100, 200) of 1280 x 800: right is 1380, bottom 1000.
constexpr Rect kWindow{100, 200, 1380, 1000};

class HitTest : public testing::TestWithParam<HitCase> {};

TEST_P(HitTest, FindsTheResizeZone) { EXPECT_EQ(hitTest(kWindow, GetParam().point, false), GetParam().expected); }

// Runs the same points as the test above, corners and edges included, so no resize zone may
// survive maximising.
TEST_P(HitTest, MaximisedWindowIsClientEverywhere) {
    EXPECT_EQ(hitTest(kWindow, GetParam().point, true), HitZone::Client);
}

// The band is 6 pixels wide and lies inside the window. On the left it covers x 100 to 105, so 106
// is client; on the right it covers 1374 to 1379, because 1380 is already outside. A point in two
// bands at once is a corner.
INSTANTIATE_TEST_SUITE_P(Points, HitTest,
                         testing::Values(HitCase{"ThreeInsideTopLeft", {103, 203}, HitZone::TopLeft},
                                         HitCase{"SixInsideTopLeftIsClient", {106, 206}, HitZone::Client},
                                         HitCase{"LastBandPixelLeft", {105, 600}, HitZone::Left},
                                         HitCase{"RightEdgeLastColumnHalfway", {1379, 600}, HitZone::Right},
                                         HitCase{"RightBandFirstColumn", {1374, 600}, HitZone::Right},
                                         HitCase{"JustInsideRightBand", {1373, 600}, HitZone::Client},
                                         HitCase{"TopOnly", {700, 200}, HitZone::Top},
                                         HitCase{"BottomLastRow", {700, 999}, HitZone::Bottom},
                                         HitCase{"BottomBandFirstRow", {700, 994}, HitZone::Bottom},
                                         HitCase{"JustAboveBottomBand", {700, 993}, HitZone::Client},
                                         HitCase{"TopRight", {1379, 200}, HitZone::TopRight},
                                         HitCase{"BottomLeft", {100, 999}, HitZone::BottomLeft},
                                         HitCase{"BottomRight", {1379, 999}, HitZone::BottomRight},
                                         HitCase{"Centre", {740, 600}, HitZone::Client}),
                         [](const testing::TestParamInfo<HitCase>& tested) { return std::string(tested.param.name); });

// The distances count from the window's own edges, so negative coordinates change nothing: -1498
// is 2 pixels inside the left edge, and -221 is the last column before the right edge at -220.
TEST(HitTestCoordinates, WorksLeftOfAndAboveThePrimaryMonitor) {
    const Rect window{-1500, -900, -220, -100};
    EXPECT_EQ(hitTest(window, {-1498, -898}, false), HitZone::TopLeft);
    EXPECT_EQ(hitTest(window, {-221, -101}, false), HitZone::BottomRight);
    EXPECT_EQ(hitTest(window, {-800, -500}, false), HitZone::Client);
}

TEST(WebViewBounds, InsetByTheBandOnlyWhenNotMaximised) {
    const Rect client{0, 0, 1280, 800};
    EXPECT_EQ(webViewBounds(client, false), (Rect{6, 6, 1274, 794}));
    EXPECT_EQ(webViewBounds(client, true), client);
}

TEST(WebViewBounds, BandAroundTheWebViewIsExactlyTheResizeZone) {
    // Every point outside the inset web view is a resize zone and every point
    // inside it is client, so the page never hides a resize edge.
    const Rect client{0, 0, 1000, 640};
    const Rect view = webViewBounds(client, false);
    // The steps take samples but still land in all four bands: x reaches 0 and 994, y reaches 0
    // and 635.
    for (int x = 0; x < client.right; x += 7) {
        for (int y = 0; y < client.bottom; y += 5) {
            // Left and top belong to the view, right and bottom do not, in line with hitTest's own
            // limits.
            const bool inView = x >= view.left && x < view.right && y >= view.top && y < view.bottom;
            EXPECT_EQ(hitTest(client, {x, y}, false) == HitZone::Client, inView) << x << "," << y;
        }
    }
}

// The maximised position is relative to the monitor, not to the desktop: 1950 - 1920 = 30. The
// size is that of the work area, 3840 - 1950 = 1890 wide.
TEST(MinMaxInfo, MaximisedWindowCoversTheWorkAreaOfItsMonitor) {
    // Second monitor to the right of the primary one, panel of 30 pixels on its left.
    const MonitorInfo monitor{{1920, 0, 3840, 1080}, {1950, 0, 3840, 1080}};
    const MinMaxInfo info = minMaxInfo(monitor);
    EXPECT_EQ(info.minTrackSize, (Size{1000, 640}));
    // ASSERT stops the test here when the value is absent; reading an empty optional below would
    // be undefined behaviour.
    ASSERT_TRUE(info.maxPosition.has_value());
    EXPECT_EQ(info.maxPosition->x, 30);
    EXPECT_EQ(info.maxPosition->y, 0);
    ASSERT_TRUE(info.maxSize.has_value());
    EXPECT_EQ(*info.maxSize, (Size{1890, 1080}));
}

// Without a monitor there is no work area to maximise to, so position and size stay empty and only
// the minimum is given.
TEST(MinMaxInfo, UnknownMonitorSetsOnlyTheMinimum) {
    const MinMaxInfo info = minMaxInfo(std::nullopt);
    EXPECT_EQ(info.minTrackSize, (Size{1000, 640}));
    EXPECT_FALSE(info.maxPosition.has_value());
    EXPECT_FALSE(info.maxSize.has_value());
}

}  // namespace

namespace {

// The result is value * dpi / 96, rounded. 6 at 120 dpi is 7.5 and becomes 8, -6 becomes -8 and
// not -7, and 1 at 144 dpi is 1.5 and becomes 2.
TEST(ScaledForDpi, RoundsToTheNearestPixelHalvesAwayFromZero) {
    struct Case {
        int value;
        unsigned dpi;
        int expected;
    };
    const Case cases[] = {
        {6, 96, 6},      {6, 120, 8},       {6, 144, 9}, {1280, 144, 1920},
        {1, 144, 2},     {-6, 120, -8},     {0, 192, 0}, {6, 0, 6},  // not known: unscaled
        {640, 120, 800}, {1000, 168, 1750},
    };
    for (const Case& c : cases)
        EXPECT_EQ(scaledForDpi(c.value, c.dpi), c.expected) << c.value << " at " << c.dpi << " dpi";
}

// The window's sizes at each DPI: the start placement on the work area, the
// minimum, and what the page is given, in CSS pixels, inside the resize band.
struct DpiCase {
    const char* name;
    unsigned dpi;
    Rect workArea;  // physical pixels
    Rect start;
    Size minimum;
    // Width of the resize band in physical pixels, 6 scaled and rounded: at 168 dpi 10.5 becomes
    // 11.
    int band;
};

class DpiSizes : public testing::TestWithParam<DpiCase> {};

// One DPI value goes to all four functions, as mixing scales would part the resize band from the
// web view's inset.
TEST_P(DpiSizes, StartMinimumAndBandScaleWithTheWindowsDpi) {
    const DpiCase& c = GetParam();
    EXPECT_EQ(startPlacement(c.workArea, c.dpi), c.start);
    // Monitor and work area are the same here because only the minimum size is checked.
    const MinMaxInfo info = minMaxInfo(MonitorInfo{c.workArea, c.workArea}, c.dpi);
    EXPECT_EQ(info.minTrackSize, c.minimum);
    // Moved to the origin, so the points tested below are relative to the window and not to the
    // screen.
    const Rect client{0, 0, c.start.width(), c.start.height()};
    const Rect view = webViewBounds(client, false, c.dpi);
    EXPECT_EQ(view, (Rect{c.band, c.band, client.right - c.band, client.bottom - c.band}));
    // The last pixel of the band and the first one past it. The height of 300 is far from the top
    // and bottom bands in every case, so no corner can be hit.
    EXPECT_EQ(hitTest(client, {c.band - 1, 300}, false, c.dpi), HitZone::Left);
    EXPECT_EQ(hitTest(client, {c.band, 300}, false, c.dpi), HitZone::Client);
}

// At 120 dpi the window is 1600 x 1000, which leaves 160 and 20 pixels at the sides and the top.
// The minimum is cut to the work area too: SmallLaptopAt150 would need 1500 x 960 but gets 1366 x
// 728. For RightMonitorAt150 the monitor's left edge counts: 1920 + (3840 - 1920) / 2 = 2880.
INSTANTIATE_TEST_SUITE_P(
    Displays, DpiSizes,
    testing::Values(DpiCase{"FullHdAt100", 96, {0, 0, 1920, 1040}, {320, 120, 1600, 920}, {1000, 640}, 6},
                    DpiCase{"FullHdAt125", 120, {0, 0, 1920, 1040}, {160, 20, 1760, 1020}, {1250, 800}, 8},
                    // 1280 x 693 device-independent pixels: the height is the work area's.
                    DpiCase{"FullHdAt150", 144, {0, 0, 1920, 1040}, {0, 0, 1920, 1040}, {1500, 960}, 9},
                    DpiCase{"QhdAt175", 168, {0, 0, 2560, 1400}, {160, 0, 2400, 1400}, {1750, 1120}, 11},
                    DpiCase{"UhdAt200", 192, {0, 0, 3840, 2080}, {640, 240, 3200, 1840}, {2000, 1280}, 12},
                    // 910 x 485 device-independent pixels: the page cannot fit, the
                    // window still opens on the work area and can be maximised there.
                    DpiCase{"SmallLaptopAt150", 144, {0, 0, 1366, 728}, {0, 0, 1366, 728}, {1366, 728}, 9},
                    DpiCase{"RightMonitorAt150", 144, {1920, 0, 5760, 2120}, {2880, 460, 4800, 1660}, {1500, 960}, 9}),
    [](const testing::TestParamInfo<DpiCase>& tested) { return std::string(tested.param.name); });

TEST(DpiSizes, ThePageGetsItsMinimumWheneverTheWorkAreaHoldsTheMinimumWindow) {
    // The page is laid out for at least 986 x 626 CSS pixels (1000 x 640 less a
    // band of at most 7 device-independent pixels after rounding).
    const unsigned dpis[] = {96, 108, 120, 144, 168, 192, 216, 240, 288};
    // In device-independent pixels, none smaller than the 1000 x 640 minimum; a smaller one would
    // cut the window and the promise would not hold.
    const Size workAreas[] = {{1000, 640}, {1024, 705}, {1280, 680}, {1366, 728}, {1536, 824}, {2560, 1400}};
    for (unsigned dpi : dpis) {
        for (Size work : workAreas) {
            SCOPED_TRACE(testing::Message() << work.width << "x" << work.height << " at " << dpi << " dpi");
            const Rect workArea{0, 0, scaledForDpi(work.width, dpi), scaledForDpi(work.height, dpi)};
            const Rect start = startPlacement(workArea, dpi);
            const MinMaxInfo info = minMaxInfo(MonitorInfo{workArea, workArea}, dpi);
            // Checks both the window as it opens and the smallest one the user can drag it to.
            for (Size window : {Size{start.width(), start.height()}, info.minTrackSize}) {
                const Rect view = webViewBounds({0, 0, window.width, window.height}, false, dpi);
                // Converts back to CSS pixels in floating point, as integer division would drop
                // the fraction. At 120 dpi the minimum width is 1250, less two bands of 8 is 1234,
                // and 1234 * 96 / 120 = 987.2, just above the limit.
                EXPECT_GE(view.width() * 96.0 / dpi, 986.0) << window.width << "x" << window.height;
                EXPECT_GE(view.height() * 96.0 / dpi, 626.0) << window.width << "x" << window.height;
            }
            // Maximised on that work area: the whole of it.
            const Rect maximised = webViewBounds(workArea, true, dpi);
            // The half pixel allows for the work area having been rounded to whole physical
            // pixels, which costs at most 0.5 CSS pixels at 96 dpi and less above it.
            EXPECT_GE(maximised.width() * 96.0 / dpi, 1000.0 - 0.5);
            EXPECT_GE(maximised.height() * 96.0 / dpi, 640.0 - 0.5);
        }
    }
}

}  // namespace
