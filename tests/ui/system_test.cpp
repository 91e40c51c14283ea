// What the layer reads from the desktop: the fixed test screen, the scroll
// bar's thickness, the resolution, and the current directory.

#include <unistd.h>

#include <filesystem>

#include "apps/tracewin/ui/system.h"
#include "tests/support/test_support.h"
#include "tests/ui/ui_fixture.h"

namespace ui_test {
namespace {

class SystemTest : public UiTest {};

TEST_F(SystemTest, TheScreenIsTheFixedTestScreen) {
  EXPECT_EQ(ui::workArea(), (ui::Size{1024, 700}));
  EXPECT_EQ(ui::screenSize(), (ui::Size{1024, 700}));
  EXPECT_EQ(ui::dpiY(), 96);
  EXPECT_EQ(ui::scrollBarThickness(), 14);
}

TEST(CurrentDirectory, AFolderTooLongForItsBufferIsTheDot) {
  tarlok_test::ScopedTempDir dir;
  EXPECT_EQ(ui::currentDirectory(), std::filesystem::current_path().string());
  const std::string part(100, 'd');
  for (int i = 0; i < 3; ++i) {
    std::filesystem::create_directory(part);
    ASSERT_EQ(chdir(part.c_str()), 0);
  }
  EXPECT_GT(std::filesystem::current_path().string().size(), 255u);
  EXPECT_EQ(ui::currentDirectory(), ".");
}

}  // namespace
}  // namespace ui_test
