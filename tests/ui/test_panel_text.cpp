// The number formats of the value rows.
#include <gtest/gtest.h>

#include "ui/PanelText.h"

namespace {

TEST(PanelTextTest, TwoPlacesFloorAndPlain) {
  struct Case {
    float value;
    const char* twoDp;
    const char* floor;
  } cases[] = {
      {0.325f, "0.32", "0"},  // just below 0.325 once widened
      {0.147f * 2, "0.29", "0"},
      {0.147f * 2 * 10, "2.94", "2"},
      {1.0f, "1", "1"},
      {0.0749999f, "0.07", "0"},
      {0.125f, "0.12", "0"},  // an exact half goes to the even neighbour
      {0.375f, "0.38", "0"},
      {4.9f, "4.9", "4"},
      {-0.5f, "-0.5", "-1"},
      {-0.001f, "0", "-1"},
      {1000000, "1000000", "1000000"},
      {20, "20", "20"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(panelText::twoDp(c.value), c.twoDp);
    EXPECT_EQ(panelText::floor(c.value), c.floor);
  }
  EXPECT_EQ(panelText::plain(0.147f), "0.147");
  EXPECT_EQ(panelText::plain(500), "500");
}

}  // namespace
