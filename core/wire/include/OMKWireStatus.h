// Statuses of the wire module (message, envelope, form body). They stay inside the transfer: the
// secure channel reports every failure as -1 and the sessions record their own codes.
#pragma once

enum OMKWireStatus : int {
  OMK_WIRE_OK = 0,
  OMK_WIRE_NOTHING_TO_PARSE = 410000,
  OMK_WIRE_NO_BUFFER = 410001,          // serialised buffer not obtained, or a field over 65535 bytes
  OMK_WIRE_NO_CERTIFICATE_TEXT = 410002,
  OMK_WIRE_BAD_CERTIFICATE = 410003,    // server certificate not decodable or without public key
  OMK_WIRE_PUBLIC_ENCRYPT = 410005,
  OMK_WIRE_ENCRYPT = 410007,
  OMK_WIRE_DECRYPT = 410008,
  OMK_WIRE_HASH = 410009,
  OMK_WIRE_BASE64_ENCODE = 410010,
  OMK_WIRE_BASE64_DECODE = 410011,
  OMK_WIRE_MALFORMED = 410012,          // not three parts, or a malformed message
  OMK_WIRE_CHECK_MISMATCH = 410013,
  OMK_WIRE_NO_SESSION_KEY = 410016,
  OMK_WIRE_NO_PUBLIC_KEY = 410017,
  OMK_WIRE_NOTHING_TO_ENCRYPT = 410021,
  OMK_WIRE_EMPTY_PAYLOAD = 410022,
  OMK_WIRE_RANDOM = 410023,
  OMK_WIRE_FIELD_ABSENT = 410024,       // absent field (or empty, for binary fields)
  OMK_WIRE_KEY_FIELD_DIFFERS = 410029,
  OMK_WIRE_BAD_PRIVATE_KEY = 410030,    // relay side: the private key is unreadable or not RSA
};
