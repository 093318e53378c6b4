// One device under any spelling on Windows: names are not case-sensitive, so
// two targets and two programs' locks meet whatever case each was given in.
#include <gtest/gtest.h>

#include "jobs/device_lock.h"
#include "platform/device_identity.h"

namespace corvane {
namespace {

TEST(WindowsDeviceIdentity, SpellingsOfOneDeviceAreOneDeviceAndMeetOneLock) {
  const struct {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"COM7", "com7", true},
      {"\\\\?\\HID#VID_8865&PID_8856#7&1", "\\\\?\\hid#vid_8865&pid_8856#7&1", true},
      {"COM7", "COM8", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_EQ(SameDevice(c.a, c.b), c.same);
    DeviceLock first, second;
    ASSERT_TRUE(first.Acquire(c.a));
    EXPECT_EQ(second.Acquire(c.b).ok(), !c.same);
  }
}

}  // namespace
}  // namespace corvane
