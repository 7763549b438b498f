// What module loading and the version query need to read from a shared object or program on the
// disk, without loading it: the libraries it needs and the bytes of a symbol it exports.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform::detail {

// kNotElf: no file, or not a 64-bit ELF file of this machine; kMalformed: an offset or size of the
// file points outside it.
enum class ElfRead { kOk, kNotElf, kMalformed, kNotFound };

// The DT_NEEDED names of a 64-bit ELF file of this machine's byte order.
ElfRead elfNeededLibraries(const std::string &hostPath, std::vector<std::string> &names);

// The initialised bytes of a defined dynamic symbol (its st_size bytes).
ElfRead elfExportedBytes(const std::string &hostPath, const std::string &symbol, std::vector<uint8_t> &bytes);

}  // namespace platform::detail
