#include "tools/qvmake/compiler_link_server.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/qvmake/assembler.h"
#include "tools/qvmake/game_builder.h"

namespace {

struct Mapping {
  uint8_t* data = nullptr;
  size_t size = 0;
  ~Mapping() {
    if (data) munmap(data, size);
  }
  bool Open(const std::string& name) {
    const int fd = shm_open(name.c_str(), O_RDWR, 0);
    if (fd < 0) return false;
    struct stat st {};
    void* p = MAP_FAILED;
    if (fstat(fd, &st) == 0 && st.st_size > 0)
      p = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (p == MAP_FAILED) return false;
    data = static_cast<uint8_t*>(p);
    size = static_cast<size_t>(st.st_size);
    return true;
  }
};

std::atomic_ref<uint32_t> Word(uint8_t* block, size_t at) {
  return std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(block + at));
}

void PutU32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

constexpr uint8_t kResultSuccess = 1;
// The compilation failed on a fault in the sources; block 2 holds its report for the runtime to show.
constexpr uint8_t kResultFault = 2;
// What the runtime takes of a report: a file name as long as a path, a text as long as its error box's.
constexpr size_t kMaxReportName = 260;
constexpr size_t kMaxReportText = 1023;

// u32 line, then the file's name and the text, each after its u32 length (UTF-8).
std::vector<uint8_t> FaultReport(const AssembleError& fault) {
  // A name too long for the runtime is left out rather than cut; the text says where the fault is all the same.
  const bool named = fault.file.size() <= kMaxReportName;
  const std::string file = named ? fault.file : std::string();
  std::string text = named ? fault.message : fault.Text();
  if (text.empty()) text = "the sources cannot be compiled";
  std::replace(text.begin(), text.end(), '\0', '?');  // a NUL quoted from a source would end the text
  if (text.size() > kMaxReportText) {
    size_t cut = kMaxReportText;
    while (cut > 0 && (static_cast<uint8_t>(text[cut]) & 0xC0) == 0x80) --cut;  // whole UTF-8 characters
    text.resize(cut);
  }
  std::vector<uint8_t> out(12 + file.size() + text.size());
  PutU32(out.data(), named ? fault.line : 0);
  PutU32(out.data() + 4, static_cast<uint32_t>(file.size()));
  std::memcpy(out.data() + 8, file.data(), file.size());
  PutU32(out.data() + 8 + file.size(), static_cast<uint32_t>(text.size()));
  std::memcpy(out.data() + 12 + file.size(), text.data(), text.size());
  return out;
}

}  // namespace

int ServeCompilerLink() {
  const char* name = std::getenv("QV_LINK_NAME");
  if (!name || !*name) {
    std::fprintf(stderr, "qvmake qv: no runtime to hand the files to (QV_LINK_NAME is not set)\n");
    return 1;
  }
  // The name is a part of a shared-memory name: digits, letters and '-' only.
  for (const char* p = name; *p; ++p) {
    if (!std::isalnum(static_cast<unsigned char>(*p)) && *p != '-') {
      std::fprintf(stderr, "qvmake qv: the link's name \"%s\" is not one the runtime makes\n", name);
      return 1;
    }
  }
  const std::string suffix = std::string(".") + name;
  Mapping control;
  if (!control.Open("/ORMELACompilerFileMapObject" + suffix) || control.size < 512) {
    std::fprintf(stderr, "qvmake qv: the runtime's link block is missing\n");
    return 1;
  }
  GameFiles compiled;
  AssembleError fault;
  std::vector<std::string> warnings;
  const bool ok = CompileSourceFolder(".", compiled, fault, warnings);
  // The runtime's stderr is ours: its player or author reads what `qvmake build` would have said.
  for (const std::string& w : warnings) std::fprintf(stderr, "%s\n", w.c_str());
  std::vector<uint8_t> report;
  if (!ok) {
    std::fprintf(stderr, "qvmake qv: %s\n", fault.Text().c_str());
    report = FaultReport(fault);
    compiled.files.clear();
  }
  uint64_t size = report.size();
  for (const auto& f : compiled.files) size += 8 + f.first.size() + f.second.size();
  if (size > 0xFFFFFFFFu) {
    std::fprintf(stderr, "qvmake qv: the compiled files are too large to hand over\n");
    return 1;
  }
  uint8_t* c = control.data;
  c[12] = ok ? kResultSuccess : kResultFault;
  PutU32(c + 16, static_cast<uint32_t>(compiled.files.size()));
  PutU32(c + 20, static_cast<uint32_t>(size));
  Word(c, 0).store(1);
  // The runtime makes block 2; it never takes long, and a runtime that died leaves nothing to wait for.
  for (int i = 0; Word(c, 4).load() != 1; ++i) {
    if (i > 6000 || getppid() == 1) return 1;
    usleep(10000);
  }
  Mapping files;
  if (!files.Open("/ORMELACompilerFileMapObject2" + suffix) || files.size < size) return 1;
  uint8_t* p = files.data;
  if (!report.empty()) std::memcpy(p, report.data(), report.size());
  for (const auto& f : compiled.files) {
    PutU32(p, static_cast<uint32_t>(f.first.size()));
    std::memcpy(p + 4, f.first.data(), f.first.size());
    p += 4 + f.first.size();
    PutU32(p, static_cast<uint32_t>(f.second.size()));
    if (!f.second.empty()) std::memcpy(p + 4, f.second.data(), f.second.size());
    p += 4 + f.second.size();
  }
  return 0;
}
