// omk-fixture: makes test certificates and writes them where the store finds them.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "omk/fixture.h"

namespace {

// The defaults named here repeat the initialisers of UserOptions and Generator::Options, such as
// 2048 iterations and 2048 bits, so a change there needs one here too.
const char kUsage[] = R"(Usage: omk-fixture [options]

Makes test certificates: a root and intermediate authorities with NPKI-style names, and NPKI or GPKI
user sets (signing and key-management certificates with their encrypted private keys). Writes them
into the NPKI or GPKI tree of the machine profile (OMMICA_HOME) with the folder and file names the
certificate store uses, or into a plain folder. A test and demo tool; it is not installed.

What to make:
  --pki npki|gpki        NPKI set (default) or GPKI set (o=Government of Korea)
  --authority NAME       NPKI issuer organisation: yessign (default), CrossCert, SignKorea, KICA,
                         TradeSign, NCASign, KISA; issued by "cn=NAMECA Class 2,ou=AccreditedCA,
                         o=NAME,c=kr" under "cn=Test RootCA,ou=Korea Certification Authority
                         Central,o=KISA,c=kr"
  --name TEXT            real name at the start of cn= and in the identifyData (default 홍길동)
  --ou TEXT              an ou= value, most specific first; repeat for more (default NPKI
                         XYZBank, personal4IB; GPKI people, Ministry of the Interior)
  --password TEXT        password of the private keys (default a1234567!)
  --key-form seed|pbes2  seedCBCWithSHA1 (default) or PBES2 with PBKDF2-HMAC-SHA1 and SEED-CBC
  --iterations N         key derivation iterations (default 2048)
  --policy OID           certificate policy (default: the authority's, GPKI 1.2.410.100001.2.2;
                         the GPKI class folder follows from it)
  --id NUMBER            identity number hashed into the VID (default 8001011234567)
  --kcdsa                GPKI: KCDSA-labelled keys (random numbers, not usable for signing)
  --no-km                no key-management pair
  --count N              make N sets (default 1)

Validity (one of; default --valid 365):
  --valid DAYS           started a day ago, ends in DAYS days
  --expiring DAYS        started a year ago, ends in DAYS days
  --expired DAYS         ended DAYS days ago
  --not-yet-valid DAYS   starts in DAYS days

Where to write (one of; the machine profile is the one OMMICA_HOME names):
  --drive X              the tree on drive X: of the machine profile (X:\NPKI\<o>\USER\<subject>\
                         or X:\GPKI\Certificate\<class>\)
  --local                the tree where the store keeps the local disk's certificates: NPKI under
                         the user's AppData\LocalLow (Windows 6 and later) or Program Files,
                         GPKI on the system drive's root
  --base PATH            the tree below PATH, a Windows path of the profile ("C:\Users\kim\
                         AppData\LocalLow", "C:\Program Files") or a host folder ("/tmp/certs")
  --dir FOLDER           the files alone, straight into FOLDER (signCert.der, signPri.key,
                         kmCert.der, kmPri.key; GPKI <cn>_sig.cer, <cn>_sig.key, <cn>_env.cer,
                         <cn>_env.key)
  --ca-dir FOLDER        also write the authorities' certificates (root.der, <o>CA.der,
                         gpki-root.der, gpki-ca.der) into FOLDER

Keys:
  --bits N               RSA key size (default 2048)
  --key-cache FOLDER     generate each key role once and reuse it from FOLDER in later runs, so
                         sets of several runs chain to the same authorities

  --help                 this text

Each written set prints one line: the folder, a tab, the subject name.
Exit status: 0 success, 1 a failure (message on standard error), 2 bad arguments.
)";

// Returns the exit status for bad arguments, so that main can report and leave in one statement.
int usageError(const std::string &message) {
  std::fprintf(stderr, "omk-fixture: %s\nTry omk-fixture --help.\n", message.c_str());
  return 2;
}

// Accepts a whole decimal number from 0 to 1000000. "12x" fails because parsing stops at the x, an
// empty text because nothing is parsed, and a number too big for long because strtol then returns
// an extreme value outside the range. On failure out is untouched.
bool number(const char *text, int &out) {
  char *end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || v < 0 || v > 1000000) return false;
  out = static_cast<int>(v);
  return true;
}

}  // namespace

// Works in three stages: reads all options, checks that they fit together, then generates and
// writes. Nothing is generated or written before the whole command line has been accepted.
int main(int argc, char **argv) {
  using namespace omk::fixture;
  // Starts from the defaults of UserOptions, so an option that is not given keeps its default.
  UserOptions user;
  Generator::Options generatorOptions;
  bool gpki = false;
  bool local = false;
  int count = 1;
  std::string drive, base, dir, caDir;
  int written = 0;

  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Takes effect when the loop reaches it: a bad option earlier on the line is reported first,
    // and after an option that takes a value the word is that value.
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    auto flag = [&](const char *name) { return arg == name; };
    // The options without a value come first and continue, because everything below the next check
    // consumes a second word.
    if (flag("--kcdsa")) {
      user.kcdsa = true;
      continue;
    }
    if (flag("--local")) {
      local = true;
      continue;
    }
    if (flag("--no-km")) {
      user.keyManagement = false;
      continue;
    }
    // At the last word an unknown option and a known one without its value look the same, hence
    // the shared message.
    if (i + 1 >= argc) return usageError("unknown option or missing value: " + arg);
    // The next word is taken whatever it looks like, so "--name --local" sets the name to
    // "--local".
    const char *value = argv[++i];
    int n = 0;
    if (flag("--pki")) {
      // Checked before it is compared, so that a misspelt value is an error and does not quietly
      // mean npki.
      if (std::strcmp(value, "npki") != 0 && std::strcmp(value, "gpki") != 0) return usageError("--pki npki|gpki");
      gpki = std::strcmp(value, "gpki") == 0;
    } else if (flag("--authority")) {
      user.authority = value;
    } else if (flag("--name")) {
      user.name = value;
    } else if (flag("--ou")) {
      // Repeats add up in the order given, most specific first, whereas for the other options with
      // a value the last one wins.
      user.units.push_back(value);
    } else if (flag("--password")) {
      user.password = value;
    } else if (flag("--key-form")) {
      if (std::strcmp(value, "seed") == 0) user.keyForm = KeyForm::SeedCbcWithSha1;
      else if (std::strcmp(value, "pbes2") == 0) user.keyForm = KeyForm::Pbes2Seed;
      else return usageError("--key-form seed|pbes2");
    } else if (flag("--iterations")) {
      // number lets 0 through, so options that need at least 1 refuse it themselves.
      if (!number(value, n) || n == 0) return usageError("--iterations needs a positive number");
      user.iterations = static_cast<uint32_t>(n);
    } else if (flag("--policy")) {
      user.policy = value;
    } else if (flag("--id")) {
      user.identityNumber = value;
    } else if (flag("--count")) {
      if (!number(value, count) || count == 0) return usageError("--count needs a positive number");
    } else if (flag("--valid") || flag("--expiring") || flag("--expired") || flag("--not-yet-valid")) {
      // The four options share one slot, so the last one given decides. Here 0 days is accepted.
      if (!number(value, n)) return usageError(arg + " needs a number of days");
      user.validity = flag("--valid")      ? Validity::valid(n)
                      : flag("--expiring") ? Validity::expiringIn(n)
                      : flag("--expired")  ? Validity::expired(n)
                                           : Validity::notYetValid(n);
    } else if (flag("--drive")) {
      // The casts are needed because isalpha and toupper are undefined for negative char values,
      // which bytes of non-ASCII text can have.
      if (std::strlen(value) != 1 || !std::isalpha(static_cast<unsigned char>(value[0])))
        return usageError("--drive needs a drive letter");
      // Brings the letter into the form of a root folder: "x" becomes "X:\", which then serves as
      // the base of the tree.
      drive = std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(value[0])))) + ":\\";
    } else if (flag("--base")) {
      base = value;
    } else if (flag("--dir")) {
      dir = value;
    } else if (flag("--ca-dir")) {
      caDir = value;
    } else if (flag("--bits")) {
      // The lower limit is checked here, the upper one of 1000000 comes from number.
      if (!number(value, n) || n < 1024) return usageError("--bits needs at least 1024");
      generatorOptions.bits = n;
    } else if (flag("--key-cache")) {
      generatorOptions.keyCache = value;
    } else {
      return usageError("unknown option " + arg);
    }
  }
  // Each term counts as 0 or 1, so the sum is the number of destinations named: --drive with
  // --local gives 2, none gives 0, and both are refused. An empty value, as in --base "", counts
  // as not given.
  if (!drive.empty() + !base.empty() + !dir.empty() + local != 1)
    return usageError("name one of --drive, --local, --base, --dir");
  // --dir has no folder per set, so a second set would land among the files of the first.
  if (!dir.empty() && count > 1) return usageError("--dir holds one set; use --drive or --base for more");

  try {
    // Resolved only now because it depends on --pki, which may come after --local on the command
    // line. The check above guarantees that base is still empty, and from here on the result is
    // treated like a given --base.
    if (local) {
      base = localBase(gpki ? Pki::Gpki : Pki::Npki);
      if (base.empty()) {
        std::fprintf(stderr, "omk-fixture: the machine profile names no local certificate folder\n");
        return 1;
      }
    }
    // One generator serves all the sets and the --ca-dir output, so the authority certificates
    // written at the end come from the same object that issued the sets.
    Generator generator(generatorOptions);
    for (int i = 0; i < count; ++i) {
      const CertificateSet set = gpki ? generator.gpkiUser(user) : generator.npkiUser(user);
      std::string error;
      // Worked out here only for the line printed below; writeSet finds the folder from the same
      // set and base, so the two calls must be given the same arguments.
      const std::string folder = !dir.empty() ? dir : installFolder(set, drive.empty() ? base : drive);
      const bool ok = !dir.empty() ? writePlain(set, dir, &error) : writeSet(set, drive.empty() ? base : drive, &error);
      // Stops at the first failure. Sets written before it stay on disk, and their lines have
      // already been printed.
      if (!ok) {
        std::fprintf(stderr, "omk-fixture: %s\n", error.c_str());
        return 1;
      }
      // Printed only after the files are written, so a script reading the output can rely on each
      // folder listed.
      std::printf("%s\t%s\n", folder.c_str(), set.subject.c_str());
      ++written;
    }
    if (!caDir.empty()) {
      std::string error;
      // The separator follows the kind of path: "/tmp/ca" leads to "/tmp/ca/root.der", "C:\ca" to
      // "C:\ca\root.der". Reading the first character is fine because caDir is not empty here.
      const auto sep = caDir[0] == '/' ? std::string("/") : std::string("\\");
      // Writes the root and one intermediate; for NPKI that is the one of the chosen --authority,
      // so yessign gives yessignCA.der. The second file is not tried when the first fails, so
      // error describes the write that failed.
      bool ok = gpki ? writeFile(caDir + sep + "gpki-root.der", generator.gpkiRootCertificate(), &error) &&
                           writeFile(caDir + sep + "gpki-ca.der", generator.gpkiAuthorityCertificate(), &error)
                     : writeFile(caDir + sep + "root.der", generator.rootCertificate(), &error) &&
                           writeFile(caDir + sep + user.authority + "CA.der",
                                     generator.authorityCertificate(user.authority), &error);
      if (!ok) {
        std::fprintf(stderr, "omk-fixture: %s\n", error.c_str());
        return 1;
      }
    }
  } catch (const std::exception &e) {
    // Exceptions from generating or writing end as a message and status 1, like the failures
    // reported through error.
    std::fprintf(stderr, "omk-fixture: %s\n", e.what());
    return 1;
  }
  return written > 0 ? 0 : 1;
}
