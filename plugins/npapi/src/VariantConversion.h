// Script values between the browser's NPVariants and the method set.
#pragma once

#include "OMKScriptHost.h"
#include "npapi_abi.h"

namespace npomk {

// The value as the method set sees it; a string points into the variant's bytes.
omk::script::Argument argumentOf(const NPVariant &variant);

// An integer becomes an int32, a text a string copied into browser memory (the browser frees it),
// nothing a void. A text that cannot be copied gives void.
void storeResult(const omk::script::Result &result, NPVariant *out);

}  // namespace npomk
