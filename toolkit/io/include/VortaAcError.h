// Error codes of the outside toolkit libraries. Every code is non-zero and lies at or below
// 449900, so the core reports it as "KIX Error". Each library keeps its own range:
//   VortaAcIO 2001-2099, VortaAcPKI 2100-2499, VortaAcCrypto 2500-2699.
#pragma once

enum VLT_IO_ERROR {
  VLT_ERR_IO_INVALID_ARGUMENT = 2001,
  VLT_ERR_IO_NO_MEMORY = 2002,
  VLT_ERR_IO_TOO_LONG = 2003,
  VLT_ERR_IO_BAD_HEX = 2004,
  VLT_ERR_IO_BAD_BASE64 = 2005,
  VLT_ERR_IO_NOT_FOUND = 2006,
  VLT_ERR_IO_OPEN = 2007,
  VLT_ERR_IO_READ = 2008,
  VLT_ERR_IO_WRITE = 2009,
  VLT_ERR_IO_BAD_PATH = 2010,
  VLT_ERR_IO_SOCKET = 2011,
  VLT_ERR_IO_TIMEOUT = 2012,
  VLT_ERR_IO_BAD_TEXT = 2013,
  VLT_ERR_IO_INTERNAL = 2014,  // an unexpected failure inside the toolkit
};
