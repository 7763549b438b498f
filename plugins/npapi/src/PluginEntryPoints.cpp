// The library's NPAPI exports and the instance entry points the browser calls.
#include <cstring>
#include <new>

#include "BrowserFunctions.h"
#include "ScriptableObject.h"
#include "npapi_abi.h"
#include "omk_export.h"

namespace npomk {
namespace {

// One per EMBED or OBJECT element, kept as the instance's private data.
struct InstanceRecord {
  NPP instance;
  NPObject *scriptable;
};

InstanceRecord *recordOf(NPP instance) { return static_cast<InstanceRecord *>(instance->pdata); }

NPError NPP_New(NPMIMEType, NPP instance, uint16_t, int16_t argc, char *argn[], char *argv[], NPSavedData *) {
  if (instance == nullptr) return NPERR_INVALID_INSTANCE_ERROR;
  try {
    browserSetValue(instance, NPPVpluginWindowBool, reinterpret_cast<void *>(false));
    browserSetValue(instance, NPPVpluginKeepLibraryInMemory, reinterpret_cast<void *>(true));
    auto *record = new InstanceRecord{instance, nullptr};
    instance->pdata = record;
    record->scriptable = browserCreateObject(instance, scriptableClass());
    if (record->scriptable == nullptr) {
      // An instance without its object could answer no script call.
      delete record;
      instance->pdata = nullptr;
      return NPERR_OUT_OF_MEMORY_ERROR;
    }
    auto *object = static_cast<ScriptableObject *>(record->scriptable);
    for (int16_t i = 0; argn != nullptr && argv != nullptr && i < argc; ++i) {
      if (argn[i] != nullptr && argv[i] != nullptr && std::strcmp(argn[i], "URLExtension") == 0) {
        object->host->setURLExtension(argv[i]);
      }
    }
    return NPERR_NO_ERROR;
  } catch (...) {
    return NPERR_GENERIC_ERROR;
  }
}

// The checks every entry point begins with.
NPError checkInstance(NPP instance) {
  if (instance == nullptr) return NPERR_INVALID_INSTANCE_ERROR;
  if (instance->pdata == nullptr) return NPERR_GENERIC_ERROR;
  return NPERR_NO_ERROR;
}

NPError NPP_Destroy(NPP instance, NPSavedData **) {
  if (NPError error = checkInstance(instance); error != NPERR_NO_ERROR) return error;
  InstanceRecord *record = recordOf(instance);
  browserReleaseObject(record->scriptable);
  delete record;
  instance->pdata = nullptr;
  return NPERR_NO_ERROR;
}

NPError NPP_GetValue(NPP instance, NPPVariable variable, void *value) {
  if (NPError error = checkInstance(instance); error != NPERR_NO_ERROR) return error;
  if (value == nullptr) return NPERR_INVALID_PARAM;
  switch (variable) {
    case NPPVpluginNeedsXEmbed:
      *static_cast<NPBool *>(value) = false;
      return NPERR_NO_ERROR;
    case NPPVpluginScriptableNPObject: {
      NPObject *object = recordOf(instance)->scriptable;
      browserRetainObject(object);
      *static_cast<NPObject **>(value) = object;
      return NPERR_NO_ERROR;
    }
    default:
      return NPERR_GENERIC_ERROR;
  }
}

NPError NPP_SetValue(NPP instance, NPNVariable, void *) {
  if (NPError error = checkInstance(instance); error != NPERR_NO_ERROR) return error;
  return NPERR_GENERIC_ERROR;
}

NPError NPP_SetWindow(NPP instance, NPWindow *) { return checkInstance(instance); }

NPError NPP_NewStream(NPP instance, NPMIMEType, NPStream *, NPBool, uint16_t *) { return checkInstance(instance); }

NPError NPP_DestroyStream(NPP instance, NPStream *, NPReason) { return checkInstance(instance); }

void NPP_StreamAsFile(NPP, NPStream *, const char *) {}

int32_t NPP_WriteReady(NPP, NPStream *) { return 0; }

int32_t NPP_Write(NPP, NPStream *, int32_t, int32_t, void *) { return 0; }

void NPP_Print(NPP, NPPrint *) {}

int16_t NPP_HandleEvent(NPP, void *) { return 0; }

void NPP_URLNotify(NPP, const char *, NPReason, void *) {}

}  // namespace
}  // namespace npomk

extern "C" {

OMK_EXPORT NPError NP_GetEntryPoints(NPPluginFuncs *functions) {
  if (functions == nullptr) return NPERR_INVALID_FUNCTABLE_ERROR;
  using namespace npomk;
  *functions = NPPluginFuncs{};
  functions->size = sizeof(NPPluginFuncs);
  functions->version = (NP_VERSION_MAJOR << 8) | NP_VERSION_MINOR;
  functions->newp = NPP_New;
  functions->destroy = NPP_Destroy;
  functions->setwindow = NPP_SetWindow;
  functions->newstream = NPP_NewStream;
  functions->destroystream = NPP_DestroyStream;
  functions->asfile = NPP_StreamAsFile;
  functions->writeready = NPP_WriteReady;
  functions->write = NPP_Write;
  functions->print = NPP_Print;
  functions->event = NPP_HandleEvent;
  functions->urlnotify = NPP_URLNotify;
  functions->javaClass = nullptr;
  functions->getvalue = NPP_GetValue;
  functions->setvalue = NPP_SetValue;
  return NPERR_NO_ERROR;
}

OMK_EXPORT NPError NP_Initialize(NPNetscapeFuncs *browser) { return npomk::copyBrowserFunctions(browser); }

OMK_EXPORT NPError NP_Shutdown() { return NPERR_NO_ERROR; }

}  // extern "C"
