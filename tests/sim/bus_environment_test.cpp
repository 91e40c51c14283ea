// Tests of TARLOK_SIM and TARLOK_CLOCK as the programs read them: boards
// attached and found through the USB layer, the real clock protected, and
// bad items refused with no board attached.
#include "sim/sim_environment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "device/kvtarlok_identity.h"
#include "platform/clock.h"
#include "platform/usb.h"
#include "platform/usb_recorder.h"

namespace {

// Sets (or, for nullptr, unsets) an environment variable for a scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (had_) {
      setenv(name_, old_.c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  bool had_ = false;
  std::string old_;
};

// Hardware ids of the present members of the boards' class.
std::vector<std::string> PresentIds() {
  std::vector<std::string> out;
  pl::Handle list = pl::DevListOpen(KvTarlokInterfaceGuid, pl::kPresent | pl::kInterfaceClass);
  pl::DevRef dev{};
  for (std::uint32_t i = 0; pl::DevListAt(list, i, &dev); ++i) {
    char ids[500];
    if (pl::DevHardwareIds(list, dev, ids, sizeof ids, nullptr)) out.push_back(ids);
  }
  pl::DevListClose(list);
  return out;
}

// Each test starts with no back end and leaves none behind, with the clock,
// the call log and the clock-set refusal as a test program has them.
class SimEnvironment : public ::testing::Test {
 protected:
  SimEnvironment() { Restore(); }
  ~SimEnvironment() override { Restore(); }
  static void Restore() {
    pl::InstallBackend(nullptr);
    pl::InstallClock(nullptr);
    pl::RefuseRealClockSet(nullptr);
    pl::rec::Enable(true);
  }
};

TEST_F(SimEnvironment, AttachesTheBoardsAskedForAndProtectsTheRealClock) {
  ScopedEnv clock("TARLOK_CLOCK", "virtual@2021-02-08T12:00:00Z");
  ScopedEnv simSetting("TARLOK_SIM", "device=3,boards=2");
  std::string error;
  ASSERT_TRUE(sim::AttachFromEnvironment(&error)) << error;
  EXPECT_TRUE(pl::ActiveClock().IsVirtual());
  EXPECT_DOUBLE_EQ(pl::ActiveClock().Now(), 1612785600.0);
  std::vector<std::string> ids = PresentIds();
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_NE(ids[0].find("&REV_0003"), std::string::npos);
  EXPECT_NE(ids[1].find("&REV_0004"), std::string::npos);
  ASSERT_NE(sim::EnvironmentBus(), nullptr);
  // A time no clock takes (before 1970): a regression must not set the
  // machine's clock (tests run as root).
  pl::RealClock real;
  std::string why;
  EXPECT_FALSE(real.Set(-86400.0, &why));
  EXPECT_EQ(why, "the board is simulated");
}

// Boards described one by one attach in their order, numbered as described.
TEST_F(SimEnvironment, BoardsDescribedOneByOneAttachInTheirOrder) {
  ScopedEnv clock("TARLOK_CLOCK", "virtual");
  ScopedEnv simSetting("TARLOK_SIM", "model=TARL01,device=5;gps=none,pid2=1;device=2");
  std::string error;
  ASSERT_TRUE(sim::AttachFromEnvironment(&error)) << error;
  const std::vector<std::string> ids = PresentIds();
  ASSERT_EQ(ids.size(), 3u);
  EXPECT_NE(ids[0].find("&REV_0005"), std::string::npos);
  EXPECT_NE(ids[1].find("&REV_0006"), std::string::npos);
  EXPECT_NE(ids[2].find("&REV_0002"), std::string::npos);
  EXPECT_NE(ids[0].substr(0, 21), ids[1].substr(0, 21)) << "the second board shows the second product id";
  sim::Bus* bus = sim::EnvironmentBus();
  ASSERT_NE(bus, nullptr);
  EXPECT_EQ(bus->Firmware(2)->Config().model, 17);  // node 1 is its hub
  EXPECT_EQ(bus->Firmware(4)->Config().receiver, sim::Receiver::None);
}

TEST_F(SimEnvironment, UnsetOrEmptyAttachesNothing) {
  for (const char* value : {static_cast<const char*>(nullptr), ""}) {
    ScopedEnv clock("TARLOK_CLOCK", nullptr);
    ScopedEnv simSetting("TARLOK_SIM", value);
    std::string error;
    EXPECT_TRUE(sim::AttachFromEnvironment(&error)) << error;
    EXPECT_TRUE(PresentIds().empty());
    // Boards an earlier attach of this program left are taken away too.
    EXPECT_EQ(sim::EnvironmentBus(), nullptr);
  }
}

TEST_F(SimEnvironment, BadItemIsRefusedByNameAndAttachesNothing) {
  struct Case {
    const char* name;
    const char* clock;
    const char* sim;
    const char* named;  // text the message must contain
  };
  const Case kCases[] = {
      {"unknown_key", nullptr, "model=TARL04,colour=blue", "colour=blue"},
      {"bad_value", nullptr, "boards=zero", "boards=zero"},
      {"bad_clock", "sometimes", "1", "sometimes"},
      {"not_a_capture", nullptr, "gps=garmin,nmea=/dev/zero", "nmea=/dev/zero\": the capture file is not a regular file"},
      {"bad_second_board", nullptr, "model=TARL01;model=TARL02", "model=TARL02\": expected TARL01, TARL04 or TARL08 (board description 2)"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ScopedEnv clock("TARLOK_CLOCK", c.clock);
    ScopedEnv simSetting("TARLOK_SIM", c.sim);
    std::string error;
    EXPECT_FALSE(sim::AttachFromEnvironment(&error));
    EXPECT_NE(error.find(c.named), std::string::npos) << error;
    EXPECT_TRUE(PresentIds().empty());
  }
}

}  // namespace
