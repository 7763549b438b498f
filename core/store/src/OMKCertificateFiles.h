// The file names of a certificate set, one table for listing, saving and finding a set in a folder.
//
// NPKI: one folder per set, signCert.der, signPri.key, kmCert.der, kmPri.key (the KM pair
//       optional), beside a "CaPubs" file that goes with them.
// GPKI: sets share a class folder; a set's files begin with its stem N: N_sig.cer|.der,
//       N_sig.key, N_env.cer|.der, N_env.key. A set saved here takes ".cer".
#pragma once

#include <array>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace omk::store {

// Signing certificate, signing key, KM certificate, KM key.
using SetFiles = std::array<std::string, 4>;
enum SetPart : size_t { kSignCertificate = 0, kSignKey = 1, kKmCertificate = 2, kKmKey = 3 };

inline constexpr std::string_view kCaPubsName = "CaPubs";
inline constexpr std::string_view kSavedGpkiExtension = ".cer";

// folder + "\" + name, with one separator after a folder that ends in one ("E:\"); a host folder
// ("/tmp/x") takes "/".
std::string joinPath(const std::string &folder, std::string_view name);

// The NPKI set of a folder.
SetFiles npkiFiles(const std::string &folder);
// The GPKI set of a stem (a path up to "_sig" / "_env") with its certificate extension.
SetFiles gpkiFiles(const std::string &stem, std::string_view extension);
// The name of one part in a folder: NPKI, or GPKI with the subject's stem and the saved extension.
std::string npkiFileName(const std::string &folder, SetPart part);
std::string gpkiFileName(const std::string &folder, const std::string &stem, SetPart part);

// The GPKI stem and certificate extension a file name or path names, when it names one: the last
// ".cer" (else ".der") gives the extension, the last "_sig" (else "_env") ends the stem, and a stem
// with a "." is not one.
bool gpkiStemOf(std::string_view path, std::string_view &stem, std::string_view &extension);

// The GPKI stems among file names or paths, in ascending byte order, each with its certificate
// extension (a later file of a stem sets it).
std::map<std::string, std::string_view> gpkiStems(const std::vector<std::string> &names);

// The set a folder holds: the NPKI set when signCert.der is a file there, else the folder's one
// GPKI set. The KM paths are cleared unless both KM files are there. 0, or the code of the fault
// (not recorded): OMK_ERR_FS_OPEN_DIRECTORY (no such folder), OMK_ERR_STORE_NO_CERTIFICATE_DER (no
// set), OMK_ERR_INVALID_PARAMETER (more than one GPKI set), OMK_ERR_STORE_NEED_SIGN_PAIR (no
// signing key).
int findSetFiles(const std::string &folder, SetFiles &files);

}  // namespace omk::store
