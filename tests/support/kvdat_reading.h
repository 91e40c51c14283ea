// A data file read back with the project's reader (data/kvdat_file_read.h),
// for the tests that check what a run wrote: the header and every record, in
// file order. Test programs that include it link the data library.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "data/kvdat_file_read.h"

namespace tarlok_test {

struct DataRecord {
  std::uint32_t type;
  std::string data;
  bool operator==(const DataRecord&) const = default;
};
struct DataFileContent {
  bool ok = false;  // header read, records read up to the end record, nothing after it
  KvDatHeader header{};
  std::vector<DataRecord> records;  // the end record included
};

// The header and the records up to the end record, or up to the first that
// does not read (a file without its end record: the records it holds).
inline DataFileContent ReadDataFile(const std::string& path) {
  DataFileContent f;
  std::FILE* fp = std::fopen(path.c_str(), "rb");
  if (!fp) return f;
  std::vector<char> buffer(1 << 20);
  if (KvDatHeaderRead(fp, &f.header)) {
    KvDatTag tag;
    while (KvDatTagDataRead(fp, &tag, buffer.data(), static_cast<std::int32_t>(buffer.size()))) {
      f.records.push_back({tag.Type, std::string(buffer.data(), static_cast<std::size_t>(tag.Length))});
      if (tag.Type == kKvDatTagEof) {
        f.ok = std::fgetc(fp) == EOF;
        break;
      }
    }
  }
  std::fclose(fp);
  return f;
}

// Every data file (".dat", with or without a suffix) below the working
// directory, sorted by path.
inline std::vector<std::string> DataFiles() {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator("."))
    if (entry.is_regular_file() && entry.path().string().find(".dat") != std::string::npos)
      files.push_back(entry.path().string());
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace tarlok_test
