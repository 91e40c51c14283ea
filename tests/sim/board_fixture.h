// Test fixture for the simulated board's firmware model, driven directly with
// explicit times: boot it, send command messages, read replies and packets
// the way the device library does, and take the serial text out of status
// packets.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "sim/board_firmware.h"

namespace board_test {

using Bytes = std::vector<std::uint8_t>;

// 2021-07-04 12:35:18.400 UTC: whole-second PPS edges come 0.6 s after boot.
inline constexpr double kBootTime = 1625402118.4;

struct Board {
  explicit Board(sim::BoardConfig c = {}, double boot = kBootTime) : fw(c), t(boot) { fw.Boot(t); }

  void Send(const Bytes& m) { ASSERT_TRUE(fw.WriteCommands(t, m.data(), static_cast<std::uint32_t>(m.size()))); }
  void Send(std::initializer_list<std::uint8_t> m) { Send(Bytes(m)); }

  // One read of EP 0x81 of up to len bytes.
  Bytes Reply(std::uint32_t len = 16384) {
    Bytes b(len);
    b.resize(fw.Read(0x81, t, b.data(), len));
    return b;
  }

  // What the host sends on open: configuration, rate code, calibration.
  void Configure(std::uint8_t drate, std::uint8_t cfg = 0x00, std::uint8_t rxflag = 1, const char* id = "RMC") {
    Send({0x06, cfg, rxflag, static_cast<std::uint8_t>(id[0]), static_cast<std::uint8_t>(id[1]),
          static_cast<std::uint8_t>(id[2])});
    Send({0x0E});
    Send({0x10, 7, 0x50, 4, 0x04, 0x01, 0x20, drate, 0xE0});
  }

  // Reads every packet ready now, in reads of up to 255 packets.
  Bytes ReadPackets() {
    Bytes all;
    for (;;) {
      Bytes b(255 * 64);
      const std::uint32_t n = fw.Read(0x86, t, b.data(), static_cast<std::uint32_t>(b.size()));
      all.insert(all.end(), b.begin(), b.begin() + n);
      if (n < b.size()) return all;
    }
  }

  // Advances in steps of `poll` seconds up to `until`, reading all packets.
  Bytes StreamUntil(double until, double poll = 0.098) {
    Bytes all;
    while (t < until) {
      t = std::min(until, t + poll);
      Bytes b = ReadPackets();
      all.insert(all.end(), b.begin(), b.end());
    }
    return all;
  }

  sim::BoardFirmware fw;
  double t;
};

// Bytes 1-63 of every status packet, in order.
inline std::string SerialText(const Bytes& packets) {
  std::string s;
  for (std::size_t p = 0; p + 64 <= packets.size(); p += 64) {
    if ((packets[p] & 0xF0) == 0x10) s.append(reinterpret_cast<const char*>(&packets[p + 1]), 63);
  }
  return s;
}

// The serial text without equipment blocks (NUL padding kept); each removed
// block's bytes (count byte to the last item) go to *blocks when given.
inline std::string WithoutBlocks(const std::string& text, std::vector<Bytes>* blocks = nullptr) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == '$' && i + 7 < text.size() && text[i + 6] == '^') {
      out.append(text, i, 6);
      const std::size_t count = static_cast<unsigned char>(text[i + 7]);
      const std::size_t n = count == 0 ? 1 : count;
      if (blocks) blocks->emplace_back(text.begin() + static_cast<long>(i) + 7, text.begin() + static_cast<long>(i + 7 + n));
      i += 7 + n + 1;  // '^', the block, '^'
      continue;
    }
    out += text[i];
    ++i;
  }
  return out;
}

inline std::string WithoutNul(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c != '\0') out += c;
  }
  return out;
}

}  // namespace board_test
