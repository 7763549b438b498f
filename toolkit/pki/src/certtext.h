// Texts of certificate fields in the forms the certificate information record carries.
#pragma once

#include <openssl/x509v3.h>

#include <string>

#include "vlt_der.h"

namespace vlt::text {

std::string hexUpper(der::Span bytes);
std::string hexLower(der::Span bytes);
// A string value as UTF-8 (empty when it cannot be converted).
std::string utf8(const ASN1_STRING *s);
// The dotted text of an object, or its long name when named is true and OpenSSL knows one.
std::string object(const ASN1_OBJECT *o, bool named);
// "cn=...,ou=...,o=...,c=kr": most specific attribute first.
std::string name(const X509_NAME *n);
// Local time "YYYY-MM-DD HH:MM:SS"; empty when the time cannot be read.
std::string time(const ASN1_TIME *t);

// The NPKI identifyData of a subject alternative name.
struct IdentifyData {
  std::string realName;
  std::string vidHashAlgorithm;
  std::string vid;  // upper-case hexadecimal
};
// Reads the identifyData carried by an otherName; false when it is not one or is malformed.
bool identifyData(const OTHERNAME *other, IdentifyData &out);

std::string generalName(const GENERAL_NAME *g);
std::string generalNames(const GENERAL_NAMES *names);

}  // namespace vlt::text
