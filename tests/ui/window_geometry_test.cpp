#include "ui/window_geometry.h"

#include <gtest/gtest.h>

#include <optional>

using namespace WindowGeometry;

namespace {

struct PlacementCase {
    const char* name;
    Rect workArea;
    Rect expected;
};

class StartPlacement : public testing::TestWithParam<PlacementCase> {};

TEST_P(StartPlacement, CentresTheClampedSizeOnTheWorkArea) {
    EXPECT_EQ(startPlacement(GetParam().workArea), GetParam().expected);
}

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

TEST_P(HitTest, MaximisedWindowIsClientEverywhere) {
    EXPECT_EQ(hitTest(kWindow, GetParam().point, true), HitZone::Client);
}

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
    for (int x = 0; x < client.right; x += 7) {
        for (int y = 0; y < client.bottom; y += 5) {
            const bool inView = x >= view.left && x < view.right && y >= view.top && y < view.bottom;
            EXPECT_EQ(hitTest(client, {x, y}, false) == HitZone::Client, inView) << x << "," << y;
        }
    }
}

TEST(MinMaxInfo, MaximisedWindowCoversTheWorkAreaOfItsMonitor) {
    // Second monitor to the right of the primary one, panel of 30 pixels on its left.
    const MonitorInfo monitor{{1920, 0, 3840, 1080}, {1950, 0, 3840, 1080}};
    const MinMaxInfo info = minMaxInfo(monitor);
    EXPECT_EQ(info.minTrackSize, (Size{1000, 640}));
    ASSERT_TRUE(info.maxPosition.has_value());
    EXPECT_EQ(info.maxPosition->x, 30);
    EXPECT_EQ(info.maxPosition->y, 0);
    ASSERT_TRUE(info.maxSize.has_value());
    EXPECT_EQ(*info.maxSize, (Size{1890, 1080}));
}

TEST(MinMaxInfo, UnknownMonitorSetsOnlyTheMinimum) {
    const MinMaxInfo info = minMaxInfo(std::nullopt);
    EXPECT_EQ(info.minTrackSize, (Size{1000, 640}));
    EXPECT_FALSE(info.maxPosition.has_value());
    EXPECT_FALSE(info.maxSize.has_value());
}

}  // namespace
