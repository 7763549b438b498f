// The registrar: applies a registry script in the text form COM servers carry as REGISTRY
// resources, and removes what it wrote.
//
//   HKCR { NoRemove CLSID { ForceRemove {guid} = s 'Name' { InprocServer32 = s '%MODULE%'
//                                                           { val ThreadingModel = s 'Apartment' } } } }
//
// A key is a name (bare, or quoted with '' for a quote), optionally "= s 'text'" or "= d 'number'"
// for its default value and a braced body of keys and "val name = s|d 'data'" values, applied in
// order (a value written twice keeps the second). %NAME% in a name or data is replaced by the
// caller's value of NAME, %% by %. Registering: a ForceRemove key is deleted with its subtree before
// it is written again. Unregistering: a NoRemove key stays (its body is unregistered); a ForceRemove
// key goes with its whole subtree; any other key loses the values the script names and goes when
// no subkey is left. A key or value that is not there is not a failure.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace omkax {

using Replacements = std::vector<std::pair<std::string, std::string>>;

// S_OK, the registry's failure as an HRESULT (the first one; nothing is rolled back), or
// E_INVALIDARG for a script that does not parse or names an unknown replacement (nothing written).
HRESULT applyRegistryScript(std::string_view script, const Replacements &replacements, bool registering);

}  // namespace omkax
