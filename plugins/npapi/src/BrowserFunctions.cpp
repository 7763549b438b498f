#include "BrowserFunctions.h"

#include <cstddef>
#include <cstring>

namespace npomk {
namespace {

NPNetscapeFuncs browser{};

}  // namespace

NPError copyBrowserFunctions(const NPNetscapeFuncs *table) {
  if (table == nullptr) return NPERR_INVALID_FUNCTABLE_ERROR;
  if ((table->version >> 8) > NP_VERSION_MAJOR) return NPERR_INCOMPATIBLE_VERSION_ERROR;
  // A table that ends before the last function used would be read past its end.
  constexpr size_t kNeeded = offsetof(NPNetscapeFuncs, releaseobject) + sizeof(NPN_ReleaseObjectProcPtr);
  if (table->size < kNeeded) return NPERR_INVALID_FUNCTABLE_ERROR;
  browser = NPNetscapeFuncs{};
  std::memcpy(&browser, table, table->size < sizeof(browser) ? table->size : sizeof(browser));
  browser.getJavaEnv = nullptr;
  browser.getJavaPeer = nullptr;
  return NPERR_NO_ERROR;
}

NPError browserSetValue(NPP instance, NPPVariable variable, void *value) {
  return browser.setvalue != nullptr ? browser.setvalue(instance, variable, value) : NPERR_GENERIC_ERROR;
}

NPObject *browserCreateObject(NPP instance, NPClass *aClass) {
  return browser.createobject != nullptr ? browser.createobject(instance, aClass) : nullptr;
}

NPObject *browserRetainObject(NPObject *object) {
  return browser.retainobject != nullptr ? browser.retainobject(object) : nullptr;
}

void browserReleaseObject(NPObject *object) {
  if (browser.releaseobject != nullptr) browser.releaseobject(object);
}

void *browserMemAlloc(uint32_t size) { return browser.memalloc != nullptr ? browser.memalloc(size) : nullptr; }

void browserMemFree(void *pointer) {
  if (browser.memfree != nullptr && pointer != nullptr) browser.memfree(pointer);
}

std::string browserIdentifierName(NPIdentifier identifier) {
  if (browser.utf8fromidentifier == nullptr) return {};
  NPUTF8 *name = browser.utf8fromidentifier(identifier);
  if (name == nullptr) return {};
  std::string text(name);
  browserMemFree(name);
  return text;
}

}  // namespace npomk
