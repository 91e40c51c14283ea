// Firmware image checker and generator: reads the controller program's Intel
// HEX file, refuses it unless it has exactly the expected form, and writes its
// record texts as a list of C++ string literals for the libraries to compile.
//
// The form checked: every record well formed with a correct checksum; 122 data
// records (type 00) of 1 to 16 bytes, 1891 data bytes in all, at ascending,
// non-overlapping addresses inside the controller's 16 KiB of code RAM, the
// first at 0x0000 and the last at 0x07F7; one end-of-file record, last.
// A bad image therefore never reaches a board: the build stops.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

constexpr int kDataRecords = 122;
constexpr int kDataBytes = 1891;
constexpr unsigned kFirstAddress = 0x0000;
constexpr unsigned kLastAddress = 0x07F7;
constexpr unsigned kRamSize = 0x4000;

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool Fail(const std::string& path, int line, const std::string& why) {
  std::cerr << path << ":" << line << ": firmware image refused: " << why << "\n";
  return false;
}

bool Check(const std::string& path, const std::vector<std::string>& lines) {
  int dataRecords = 0;
  long dataBytes = 0;
  long nextFree = -1;  // first address after the previous data record
  unsigned lastAddress = 0;
  bool sawEnd = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& r = lines[i];
    int ln = static_cast<int>(i) + 1;
    if (sawEnd) return Fail(path, ln, "record after the end-of-file record");
    if (r.size() < 11 || r.size() > 255 || r[0] != ':' || (r.size() - 1) % 2 != 0)
      return Fail(path, ln, "not an Intel HEX record");
    std::vector<unsigned> b;
    for (std::size_t k = 1; k + 1 < r.size(); k += 2) {
      int hi = Hex(r[k]), lo = Hex(r[k + 1]);
      if (hi < 0 || lo < 0) return Fail(path, ln, "not a hexadecimal digit");
      b.push_back(static_cast<unsigned>(hi * 16 + lo));
    }
    unsigned count = b[0], address = b[1] * 256 + b[2], type = b[3];
    if (b.size() != count + 5) return Fail(path, ln, "byte count does not match the record length");
    unsigned sum = 0;
    for (unsigned v : b) sum += v;
    if ((sum & 0xFF) != 0) return Fail(path, ln, "wrong checksum");
    if (type == 1) {
      if (count != 0) return Fail(path, ln, "end-of-file record with data");
      sawEnd = true;
      continue;
    }
    if (type != 0) return Fail(path, ln, "record type other than data or end of file");
    if (count < 1 || count > 16) return Fail(path, ln, "data record not of 1 to 16 bytes");
    if (dataRecords == 0 && address != kFirstAddress) return Fail(path, ln, "first record not at 0x0000");
    if (static_cast<long>(address) < nextFree) return Fail(path, ln, "addresses not ascending");
    if (address + count > kRamSize) return Fail(path, ln, "record outside the controller RAM");
    nextFree = address + count;
    lastAddress = address;
    ++dataRecords;
    dataBytes += count;
  }
  int end = static_cast<int>(lines.size());
  if (!sawEnd) return Fail(path, end, "no end-of-file record");
  if (dataRecords != kDataRecords) return Fail(path, end, "not 122 data records");
  if (dataBytes != kDataBytes) return Fail(path, end, "not 1891 data bytes");
  if (lastAddress != kLastAddress) return Fail(path, end, "last data record not at 0x07F7");
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: firmware_hex_to_source IMAGE.hex OUTPUT.inc\n";
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    std::cerr << argv[1] << ": cannot read the firmware image\n";
    return 1;
  }
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  if (!Check(argv[1], lines)) return 1;
  std::ofstream out(argv[2]);
  out << "// Generated from kvtarlok_firmware.hex by firmware_hex_to_source; do not edit.\n";
  for (const std::string& r : lines) out << "\"" << r << "\",\n";
  out.close();
  if (!out) {
    std::cerr << argv[2] << ": cannot write\n";
    return 1;
  }
  return 0;
}
