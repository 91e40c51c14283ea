// Test helpers that build the board's packet stream: NMEA sentences with
// their checksum, equipment blocks as the board inserts them, and data and
// status packets numbered as the board numbers them.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace tarlok_test {

// "$" id [block] text "*" hh CR LF, the checksum that of id and text.
inline std::string Sentence(const std::string& id, const std::string& text,
                            const std::string& block = "") {
  unsigned x = 0;
  for (unsigned char c : id + text) x ^= c;
  char sum[3];
  std::snprintf(sum, sizeof sum, "%02X", x);
  return "$" + id + block + text + "*" + sum + "\r\n";
}

// '^', count 8, event, voltage good, temperature high and low, DRAM flags,
// two items, '^'.
inline std::string Block(unsigned char event, unsigned char tempHi = 0x19,
                         unsigned char tempLo = 0x00) {
  std::string b = "^";
  const unsigned char bytes[] = {8, event, 1, tempHi, tempLo, 0x06, 0, 0};
  b.append(reinterpret_cast<const char*>(bytes), sizeof bytes);
  return b + "^";
}

// The block inserted right after the id of a sentence.
inline std::string Keyed(const std::string& sentence, unsigned char event) {
  return sentence.substr(0, 6) + Block(event) + sentence.substr(6);
}

// Packets as the board sends them: data halves and status packets each
// numbered from 0 in a sequence of their own; serial text cut into 63-byte
// status packets, a partly filled one padded with NUL bytes when flushed.
class BoardStream {
 public:
  void Data(int packets = 1) {
    for (int p = 0; p < packets; ++p) {
      unsigned char packet[64] = {};
      packet[0] = static_cast<unsigned char>(half_++ & 0x0F);
      packet[32] = static_cast<unsigned char>(half_++ & 0x0F);
      for (int j = 8; j < 32; ++j) packet[j] = packet[32 + j] = static_cast<unsigned char>(j * 7);
      Add(packet);
    }
  }
  void Text(const std::string& text) {
    pending_ += text;
    while (pending_.size() >= 63) Emit(63);
  }
  void Flush() {
    if (!pending_.empty()) Emit(pending_.size());
  }
  void Other(unsigned char type) {
    unsigned char packet[64] = {};
    packet[0] = type;
    Add(packet);
  }
  // Corrupts the sequence nibble of half h (0 or 1) of the last packet.
  void BreakLast(int h) { bytes_[bytes_.size() - 64 + 32 * h] ^= 0x05; }

  const unsigned char* Packets(size_t first = 0) const { return bytes_.data() + 64 * first; }
  unsigned Count() const { return static_cast<unsigned>(bytes_.size() / 64); }

 private:
  void Emit(size_t n) {
    unsigned char packet[64] = {};
    packet[0] = static_cast<unsigned char>(0x10 | (status_++ & 0x0F));
    std::memcpy(packet + 1, pending_.data(), n);
    pending_.erase(0, n);
    Add(packet);
  }
  void Add(const unsigned char* packet) { bytes_.insert(bytes_.end(), packet, packet + 64); }

  std::vector<unsigned char> bytes_;
  std::string pending_;
  int half_ = 0;
  int status_ = 0;
};

}  // namespace tarlok_test
