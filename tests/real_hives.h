#pragma once
// The real hives of tests/data/hives, decompressed once per test program into
// a temporary folder that is removed at exit. A missing file fails the test that
// asked for it, naming the file; it never stops the build or the other tests.

#include <lzma.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace vantrel::test {

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vantrel-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  [[nodiscard]] const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline std::vector<char> DecompressXz(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::vector<char> packed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in || packed.empty()) throw std::runtime_error("cannot read test data file " + file.string());
  lzma_stream stream = LZMA_STREAM_INIT;
  if (lzma_stream_decoder(&stream, UINT64_MAX, 0) != LZMA_OK) throw std::runtime_error("lzma init");
  std::vector<char> out(packed.size() * 8);
  stream.next_in = reinterpret_cast<const std::uint8_t*>(packed.data());
  stream.avail_in = packed.size();
  lzma_ret ret = LZMA_OK;
  while (ret == LZMA_OK) {
    if (stream.total_out == out.size()) out.resize(out.size() * 2);
    stream.next_out = reinterpret_cast<std::uint8_t*>(out.data() + stream.total_out);
    stream.avail_out = out.size() - stream.total_out;
    ret = lzma_code(&stream, LZMA_FINISH);
  }
  out.resize(stream.total_out);
  lzma_end(&stream);
  if (ret != LZMA_STREAM_END) throw std::runtime_error("cannot decompress " + file.string());
  return out;
}

// Paths of the decompressed hives; the originals are never touched.
struct RealHives {
  TempDir dir;
  std::filesystem::path system = dir.Path() / "SYSTEM";
  std::filesystem::path corrupted = dir.Path() / "corrupted_system_hive";

  RealHives() {
    const std::filesystem::path data = std::filesystem::path(VANTREL_TEST_DATA) / "hives";
    Write(system, DecompressXz(data / "SYSTEM.xz"));
    Write(corrupted, DecompressXz(data / "corrupted_system_hive.xz"));
  }

  static void Write(const std::filesystem::path& file, const std::vector<char>& bytes) {
    std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

  static const RealHives& Get() {
    static const RealHives hives;
    return hives;
  }
};

}  // namespace vantrel::test
