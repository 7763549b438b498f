// The emulated Windows machine: the only module that touches the host. Paths are Windows-style
// UTF-8 texts ("C:\Users\kim\...", either separator) unless they start with "/" (host paths, for
// tools and tests only).
#pragma once

#include "platform/drives.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/modules.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/profile.h"
#include "platform/registry.h"
#include "platform/security.h"
#include "platform/sockets.h"
#include "platform/text.h"
#include "platform/trust_store.h"
#include "platform/version.h"
