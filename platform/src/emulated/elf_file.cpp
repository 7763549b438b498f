// A bounded reader of 64-bit ELF files: every offset and size taken from the file is checked against
// the mapped bytes before use.
#include "elf_file.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <span>

namespace platform::detail {
namespace {

// The file mapped read-only for the life of the object.
class MappedFile {
 public:
  // Any failure leaves bytes_ empty, which ElfView then rejects, so a missing file ends as
  // kNotElf. An empty file is skipped because mmap refuses a length of zero.
  explicit MappedFile(const std::string &path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
      void *p = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
      // The mapping outlives the descriptor, so closing fd below does not end it.
      if (p != MAP_FAILED) bytes_ = {static_cast<const uint8_t *>(p), static_cast<size_t>(st.st_size)};
    }
    ::close(fd);
  }
  ~MappedFile() {
    if (!bytes_.empty()) ::munmap(const_cast<uint8_t *>(bytes_.data()), bytes_.size());
  }
  // A copy would unmap the same pages a second time.
  MappedFile(const MappedFile &) = delete;
  MappedFile &operator=(const MappedFile &) = delete;
  std::span<const uint8_t> bytes() const { return bytes_; }

 private:
  std::span<const uint8_t> bytes_;
};

// Bounds-checked access to the bytes of an ELF file. It borrows them, so the MappedFile must
// outlive it; both callers declare the file first.
class ElfView {
 public:
  explicit ElfView(std::span<const uint8_t> file) : file_(file) {
    Elf64_Ehdr h{};
    // Fields are copied out without byte swapping, so a file of the other byte order is refused.
    // On refusal header_ stays zeroed and both header counts are 0.
    if (!read(0, h) || std::memcmp(h.e_ident, ELFMAG, SELFMAG) != 0 || h.e_ident[EI_CLASS] != ELFCLASS64 ||
        h.e_ident[EI_DATA] != nativeData()) {
      return;
    }
    header_ = h;
    valid_ = true;
  }
  bool valid() const { return valid_; }

  template <typename T>
  bool read(uint64_t offset, T &out) const {
    // Subtracting after the first test avoids the overflow that offset + sizeof(T) could have. In
    // a 100-byte file, offset 70 leaves 30 bytes, too few for a 64-byte Elf64_Ehdr.
    if (offset > file_.size() || file_.size() - offset < sizeof(T)) return false;
    // Copied rather than cast, since an offset from the file need not be aligned for T.
    std::memcpy(&out, file_.data() + offset, sizeof(T));
    return true;
  }

  bool span(uint64_t offset, uint64_t size, std::span<const uint8_t> &out) const {
    if (offset > file_.size() || file_.size() - offset < size) return false;
    out = file_.subspan(offset, size);
    return true;
  }

  // A NUL-terminated text at offset inside [tableOffset, tableOffset + tableSize).
  bool text(uint64_t tableOffset, uint64_t tableSize, uint64_t offset, std::string &out) const {
    std::span<const uint8_t> table;
    if (!span(tableOffset, tableSize, table) || offset >= table.size()) return false;
    const auto *start = reinterpret_cast<const char *>(table.data() + offset);
    // The search stops at the table's end, so a text without its NUL is refused instead of running
    // into the bytes behind it.
    const void *end = std::memchr(start, 0, table.size() - offset);
    if (end == nullptr) return false;
    out.assign(start, static_cast<const char *>(end));
    return true;
  }

  bool programHeader(unsigned i, Elf64_Phdr &out) const {
    return header_.e_phentsize == sizeof(Elf64_Phdr) && i < header_.e_phnum &&
           read(header_.e_phoff + uint64_t{i} * sizeof(Elf64_Phdr), out);
  }
  unsigned programHeaders() const { return header_.e_phnum; }

  bool sectionHeader(unsigned i, Elf64_Shdr &out) const {
    return header_.e_shentsize == sizeof(Elf64_Shdr) && i < header_.e_shnum &&
           read(header_.e_shoff + uint64_t{i} * sizeof(Elf64_Shdr), out);
  }
  unsigned sectionHeaders() const { return header_.e_shnum; }

  // The file offset of a virtual address inside a loaded segment's file bytes.
  bool fileOffset(uint64_t address, uint64_t size, uint64_t &out) const {
    for (unsigned i = 0; i < programHeaders(); ++i) {
      Elf64_Phdr p{};
      if (!programHeader(i, p) || p.p_type != PT_LOAD) continue;
      // Measured against p_filesz, as memory past it has no bytes in the file. With p_vaddr
      // 0x2000, p_offset 0x1000 and p_filesz 0x500, address 0x2100 of size 0x80 gives offset
      // 0x1100.
      if (address >= p.p_vaddr && address - p.p_vaddr <= p.p_filesz && p.p_filesz - (address - p.p_vaddr) >= size) {
        out = p.p_offset + (address - p.p_vaddr);
        return true;
      }
    }
    return false;
  }

 private:
  static unsigned char nativeData() {
    const uint16_t one = 1;
    unsigned char first;
    std::memcpy(&first, &one, 1);
    return first == 1 ? ELFDATA2LSB : ELFDATA2MSB;
  }

  std::span<const uint8_t> file_;
  Elf64_Ehdr header_{};
  bool valid_ = false;
};

}  // namespace

// Names are gathered as string table offsets first and resolved after the loop, because DT_STRTAB
// and DT_STRSZ may follow the DT_NEEDED entries. After kMalformed, names may hold those already
// read.
ElfRead elfNeededLibraries(const std::string &hostPath, std::vector<std::string> &names) {
  names.clear();
  MappedFile file(hostPath);
  ElfView elf(file.bytes());
  if (!elf.valid()) return ElfRead::kNotElf;
  for (unsigned i = 0; i < elf.programHeaders(); ++i) {
    Elf64_Phdr p{};
    if (!elf.programHeader(i, p)) return ElfRead::kMalformed;
    if (p.p_type != PT_DYNAMIC) continue;
    std::vector<uint64_t> needed;
    uint64_t strtab = 0, strsz = 0;
    for (uint64_t at = 0; at + sizeof(Elf64_Dyn) <= p.p_filesz; at += sizeof(Elf64_Dyn)) {
      Elf64_Dyn d{};
      if (!elf.read(p.p_offset + at, d) || d.d_tag == DT_NULL) break;
      if (d.d_tag == DT_NEEDED) needed.push_back(d.d_un.d_val);
      if (d.d_tag == DT_STRTAB) strtab = d.d_un.d_ptr;
      if (d.d_tag == DT_STRSZ) strsz = d.d_un.d_val;
    }
    uint64_t tableOffset = 0;
    if (needed.empty()) return ElfRead::kOk;
    // DT_STRTAB holds a virtual address, not a file offset, so it is translated through the loaded
    // segments.
    if (!elf.fileOffset(strtab, strsz, tableOffset)) return ElfRead::kMalformed;
    for (uint64_t n : needed) {
      std::string name;
      if (!elf.text(tableOffset, strsz, n, name)) return ElfRead::kMalformed;
      names.push_back(std::move(name));
    }
    return ElfRead::kOk;
  }
  return ElfRead::kOk;  // statically linked: needs nothing
}

// Walks the dynamic symbol table found through the section headers and returns the bytes of the
// first defined symbol with this name.
ElfRead elfExportedBytes(const std::string &hostPath, const std::string &symbol, std::vector<uint8_t> &bytes) {
  bytes.clear();
  MappedFile file(hostPath);
  ElfView elf(file.bytes());
  if (!elf.valid()) return ElfRead::kNotElf;
  for (unsigned i = 0; i < elf.sectionHeaders(); ++i) {
    Elf64_Shdr dynsym{}, strings{};
    if (!elf.sectionHeader(i, dynsym)) return ElfRead::kMalformed;
    if (dynsym.sh_type != SHT_DYNSYM) continue;
    // sh_link of a symbol table is the index of the section holding its names.
    if (dynsym.sh_entsize != sizeof(Elf64_Sym) || !elf.sectionHeader(dynsym.sh_link, strings)) return ElfRead::kMalformed;
    for (uint64_t at = 0; at + sizeof(Elf64_Sym) <= dynsym.sh_size; at += sizeof(Elf64_Sym)) {
      Elf64_Sym s{};
      std::string name;
      if (!elf.read(dynsym.sh_offset + at, s)) return ElfRead::kMalformed;
      // Undefined entries are imports from other libraries. An entry whose name cannot be read is
      // passed over, not reported as malformed.
      if (s.st_shndx == SHN_UNDEF || !elf.text(strings.sh_offset, strings.sh_size, s.st_name, name) ||
          name != symbol) {
        continue;
      }
      Elf64_Shdr holder{};
      std::span<const uint8_t> found;
      // st_value is an address, turned into an offset through its section: value 0x4010 in a
      // section at address 0x4000 and offset 0x3000 lies at 0x3010. SHT_NOBITS sections occupy no
      // file bytes, so a symbol there has none to return.
      if (!elf.sectionHeader(s.st_shndx, holder) || holder.sh_type == SHT_NOBITS || s.st_value < holder.sh_addr ||
          s.st_value - holder.sh_addr > holder.sh_size || holder.sh_size - (s.st_value - holder.sh_addr) < s.st_size ||
          !elf.span(holder.sh_offset + (s.st_value - holder.sh_addr), s.st_size, found)) {
        return ElfRead::kMalformed;
      }
      bytes.assign(found.begin(), found.end());
      return ElfRead::kOk;
    }
  }
  return ElfRead::kNotFound;
}

}  // namespace platform::detail
