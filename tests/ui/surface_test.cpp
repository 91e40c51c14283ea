// Drawing surface: the end-point rule of lines and polylines, solid fills,
// text placed by the top-left of its cell, fonts, and colours.

#include <algorithm>
#include <set>
#include <utility>

#include <QFont>
#include <QRawFont>
#include <QString>

#include "tests/ui/ui_fixture.h"

namespace ui_test {
namespace {

using ui::Pt;
using ui::Rgb;

const Rgb kWhite{255, 255, 255};
const Rgb kRed{255, 0, 0};
const Rgb kBlue{0, 0, 255};

// The pixels of colour c in the rectangle 0..w-1 x 0..h-1 of f's image.
std::set<std::pair<int, int>> pixelsOf(TestFrame& f, Rgb c, int w = 40, int h = 40) {
  std::set<std::pair<int, int>> out;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (ui::testing::pixel(f, x, y) == c) out.insert({x, y});
  return out;
}

class SurfaceTest : public UiTest {};

struct LineCase {
  const char* name;
  std::vector<Pt> points;  // one line per pair of neighbours
  std::set<std::pair<int, int>> expected;
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class LineRule : public SurfaceTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(LineRule, EveryPixelButTheEndPoint) {
  const LineCase& c = GetParam();
  TestFrame& f = makeFrame();
  paintNow(f, [&](ui::Surface& s) {
    s.fillRect(0, 0, 40, 40, kWhite);
    s.use(ui::Pen{kRed});
    s.moveTo(c.points[0].x, c.points[0].y);
    for (std::size_t i = 1; i < c.points.size(); ++i) s.lineTo(c.points[i].x, c.points[i].y);
  });
  EXPECT_EQ(pixelsOf(f, kRed), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Surface, LineRule,
    ::testing::Values(
        LineCase{"Rightwards", {{2, 5}, {6, 5}}, {{2, 5}, {3, 5}, {4, 5}, {5, 5}}},
        LineCase{"Leftwards", {{6, 5}, {2, 5}}, {{6, 5}, {5, 5}, {4, 5}, {3, 5}}},
        LineCase{"Downwards", {{4, 1}, {4, 4}}, {{4, 1}, {4, 2}, {4, 3}}},
        LineCase{"Upwards", {{4, 4}, {4, 1}}, {{4, 4}, {4, 3}, {4, 2}}},
        LineCase{"Diagonal", {{0, 0}, {3, 3}}, {{0, 0}, {1, 1}, {2, 2}}},
        LineCase{"ZeroLength", {{7, 7}, {7, 7}}, {}},
        // Joined lines meet without drawing the corner twice or leaving it out.
        LineCase{"Joined", {{1, 1}, {4, 1}, {4, 3}}, {{1, 1}, {2, 1}, {3, 1}, {4, 1}, {4, 2}}},
        // Cut at the image's edge without wrapping round to the other side.
        LineCase{"Clipped", {{-3, 0}, {2, 0}}, {{0, 0}, {1, 0}}}),
    [](const ::testing::TestParamInfo<LineCase>& i) { return std::string(i.param.name); });

TEST_F(SurfaceTest, PolylineLeavesOutItsLastPointAndKeepsTheCurrentPosition) {
  TestFrame& f = makeFrame();
  const Pt pts[] = {{1, 1}, {5, 1}, {5, 4}};
  paintNow(f, [&](ui::Surface& s) {
    s.fillRect(0, 0, 40, 40, kWhite);
    s.use(ui::Pen{kRed});
    s.moveTo(20, 20);
    s.polyline(pts, 3);
    s.lineTo(22, 20);  // from the position before the polyline
  });
  EXPECT_EQ(pixelsOf(f, kRed), (std::set<std::pair<int, int>>{{1, 1},
                                                              {2, 1},
                                                              {3, 1},
                                                              {4, 1},
                                                              {5, 1},
                                                              {5, 2},
                                                              {5, 3},
                                                              {20, 20},
                                                              {21, 20}}));
}

TEST_F(SurfaceTest, AnErasingPolylineCoversExactlyThePixelsDrawn) {
  // A jagged trace drawn, then drawn again in the background colour: nothing
  // of it may stay.
  std::vector<Pt> pts;
  for (int x = 0; x < 300; ++x) pts.push_back(Pt{x, 100 + ((x * 37) % 61) - 30 + (x % 7 == 0 ? 45 : 0)});
  TestFrame& f = makeFrame();
  paintNow(f, [&](ui::Surface& s) {
    s.fillRect(0, 0, 400, 200, kWhite);
    s.use(ui::Pen{kRed});
    s.polyline(pts.data(), static_cast<int>(pts.size()));
  });
  ASSERT_FALSE(pixelsOf(f, kRed, 400, 200).empty());
  paintNow(f, [&](ui::Surface& s) {
    s.use(ui::Pen{kWhite});
    s.polyline(pts.data(), static_cast<int>(pts.size()));
  });
  EXPECT_TRUE(pixelsOf(f, kRed, 400, 200).empty());
}

TEST_F(SurfaceTest, FillRectCoversWidthByHeightFromItsCorner) {
  TestFrame& f = makeFrame();
  paintNow(f, [&](ui::Surface& s) {
    s.fillRect(0, 0, 40, 40, kWhite);
    s.fillRect(2, 3, 3, 2, kBlue);
    s.fillRect(-5, 30, 7, 50, kRed);  // cut at the edges
    s.fillRect(10, 10, 0, 5, kRed);   // empty
  });
  EXPECT_EQ(pixelsOf(f, kBlue),
            (std::set<std::pair<int, int>>{{2, 3}, {3, 3}, {4, 3}, {2, 4}, {3, 4}, {4, 4}}));
  auto red = pixelsOf(f, kRed);
  EXPECT_EQ(red.size(), 20u);  // x 0..1, y 30..39
  EXPECT_TRUE(red.count({1, 39}) && !red.count({2, 30}));
}

TEST_F(SurfaceTest, TextSitsInItsCellBelowAndRightOfThePointGiven) {
  TestFrame& f = makeFrame();
  const ui::Font font(ui::FontSpec{20, 0, 400, true, true, "CourierNew"});
  int w = 0, h = 0;
  paintNow(f, [&](ui::Surface& s) {
    s.fillRect(0, 0, 200, 100, kBlue);
    s.use(font);
    w = s.textWidth("Agj");
    h = s.textSize().height;
    s.setTextColour(kRed);
    s.setTransparentText(true);
    s.textAt(30, 40, "Agj");
  });
  const auto ink = pixelsOf(f, kRed, 200, 100);
  ASSERT_FALSE(ink.empty());
  int top = 1000, bottom = -1, left = 1000, right = -1;
  for (auto [x, y] : ink) {
    top = std::min(top, y);
    bottom = std::max(bottom, y);
    left = std::min(left, x);
    right = std::max(right, x);
  }
  EXPECT_GE(left, 30);
  EXPECT_LT(right, 30 + w);
  EXPECT_GE(top, 40);
  EXPECT_LT(bottom, 40 + h);
  // A capital reaches near the top of the cell, a descender near its bottom.
  EXPECT_LT(top, 40 + h / 3);
  EXPECT_GT(bottom, 40 + h / 2);
  // Transparent text leaves the ground around the glyphs alone.
  EXPECT_EQ(ui::testing::pixel(f, 30, 40), kBlue);
}

TEST_F(SurfaceTest, OpaqueTextFillsItsCellWhite) {
  TestFrame& f = makeFrame();
  int w = 0, h = 0;
  paintNow(f, [&](ui::Surface& s) {
    s.fillRect(0, 0, 200, 100, kBlue);
    w = s.textWidth("Ab");
    h = s.textSize().height;
    s.textAt(10, 20, "Ab");
  });
  EXPECT_EQ(ui::testing::pixel(f, 10, 20), kWhite);
  EXPECT_EQ(ui::testing::pixel(f, 10 + w - 1, 20 + h - 1), kWhite);
  EXPECT_EQ(ui::testing::pixel(f, 10 + w, 20), kBlue);
  EXPECT_EQ(ui::testing::pixel(f, 10, 20 + h), kBlue);
  EXPECT_EQ(ui::testing::pixel(f, 9, 20), kBlue);
}

TEST_F(SurfaceTest, FixedPitchFontByCharacterHeight) {
  TestFrame& f = makeFrame();
  const ui::FontSpec spec{26, 0, 400, true, true, "CourierNew"};
  const ui::Font font(spec);
  EXPECT_EQ(font.spec(), spec);  // read back as made
  int narrow = 0, wide = 0, one = 0;
  ui::TextSize size;
  paintNow(f, [&](ui::Surface& s) {
    s.use(font);
    narrow = s.textWidth("iiii");
    wide = s.textWidth("MMMM");
    one = s.textWidth("M");
    size = s.textSize();
    EXPECT_EQ(s.dpiY(), 96);
  });
  EXPECT_EQ(narrow, wide);
  EXPECT_EQ(wide, 4 * one);
  // The characters are 26 pixels high: the cell is the face's own ascent
  // plus descent at an em of 26 pixels, whichever face the font mapper chose
  // (faces differ in how much room they keep above and below the
  // characters), each of the two rounded to whole pixels.
  const QRawFont face = QRawFont::fromFont(QFont(QString::fromStdString(font.family())));
  ASSERT_TRUE(face.isValid()) << font.family();
  const double cell = (face.ascent() + face.descent()) * 26 / face.pixelSize();
  EXPECT_GE(size.height, 26);
  EXPECT_GE(size.height, cell - 1) << font.family();
  EXPECT_LE(size.height, cell + 2) << font.family();
  EXPECT_GE(size.extraLeading, 0);
  // A smaller font has a smaller cell.
  paintNow(f, [&](ui::Surface& s) {
    s.use(ui::Font(ui::FontSpec{8, 0, 400, true, true, "CourierNew"}));
    EXPECT_LT(s.textSize().height, size.height);
  });
}

TEST(Colour, BgrValuesTakeTheLowByteAsRed) {
  EXPECT_EQ(ui::rgbFromBgr(0x800000), (Rgb{0, 0, 128}));
  EXPECT_EQ(ui::rgbFromBgr(0xFFFF00), (Rgb{0, 255, 255}));
  EXPECT_EQ(ui::rgbFromBgr(0xA0C0FF), (Rgb{255, 192, 160}));
}

}  // namespace
}  // namespace ui_test
