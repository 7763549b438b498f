/*
 * Plays the browser's side of NPAPI for a plug-in library loaded into the test process. The
 * constructor hands the plug-in a table of browser functions, create and destroy run an instance,
 * and script calls go through the class of the plug-in's object. Memory, objects and identifiers
 * that cross the border are recorded in file-wide containers, so tests can count what is still
 * alive and a release too many aborts the process. An instance has to be created before its
 * scriptable object is used, and destroyed afterwards.
 */
#include "npapi_browser.h"

#include <cstdlib>
#include <cstring>
#include <set>

namespace omk::test {
namespace {

// Browser-wide records: one browser runs per test process at a time.
std::map<std::string, std::unique_ptr<std::string>> identifiers;  // the identifier is the string's address
std::set<NPObject *> objects;
std::set<void *> allocations;
// Lets setValue get from the plug-in's NPP back to the test's Instance; create adds the entry and
// destroy removes it.
std::map<NPP, NpapiBrowser::Instance *> instances;

void *memAlloc(uint32_t size) {
  // malloc(0) may return null, which a plug-in would take for lack of memory, so an empty request
  // gets one byte.
  void *p = std::malloc(size == 0 ? 1 : size);
  if (p != nullptr) allocations.insert(p);
  return p;
}

void memFree(void *p) {
  // erase returns 0 for an address that is not on record. Null is never recorded, so freeing null
  // aborts as well.
  if (allocations.erase(p) == 0) std::abort();  // not browser memory, or freed twice
  std::free(p);
}

NPError setValue(NPP npp, NPPVariable variable, void *value) {
  auto it = instances.find(npp);
  if (it == instances.end()) return NPERR_INVALID_INSTANCE_ERROR;
  it->second->valuesSet[variable] = value;
  return NPERR_NO_ERROR;
}

NPIdentifier getStringIdentifier(const NPUTF8 *name) {
  // The same name gives the same pointer each time, so identifiers can be compared by address. The
  // string sits behind a unique_ptr and stays in place for the life of the process.
  auto &slot = identifiers[name];
  if (!slot) slot = std::make_unique<std::string>(name);
  return slot.get();
}

bool isKnownIdentifier(NPIdentifier id) {
  for (const auto &[name, text] : identifiers) {
    // Compares addresses only, so a pointer that is no identifier is turned down without being
    // dereferenced.
    if (text.get() == id) return true;
  }
  return false;
}

NPUTF8 *utf8FromIdentifier(NPIdentifier id) {
  if (!isKnownIdentifier(id)) return nullptr;
  const std::string &name = *static_cast<std::string *>(id);
  // The copy, terminator included, comes from the recorded allocator: the plug-in has to give it
  // back through memfree, or it stays in the live count.
  auto *copy = static_cast<NPUTF8 *>(memAlloc(static_cast<uint32_t>(name.size() + 1)));
  std::memcpy(copy, name.c_str(), name.size() + 1);
  return copy;
}

bool identifierIsString(NPIdentifier id) { return isKnownIdentifier(id); }

NPObject *createObject(NPP npp, NPClass *aClass) {
  // A class may bring its own allocator; otherwise a bare NPObject is made. Class and count are
  // set here in either case, and the caller owns the first reference.
  NPObject *object = aClass->allocate != nullptr ? aClass->allocate(npp, aClass)
                                                 : static_cast<NPObject *>(std::malloc(sizeof(NPObject)));
  if (object == nullptr) return nullptr;
  object->_class = aClass;
  object->referenceCount = 1;
  objects.insert(object);
  return object;
}

NPObject *retainObject(NPObject *object) {
  if (object != nullptr) ++object->referenceCount;
  return object;
}

void releaseObject(NPObject *object) {
  if (object == nullptr) return;
  // The record is looked up first, so the count of an object already freed is never read.
  if (objects.count(object) == 0 || object->referenceCount == 0) std::abort();  // released once too often
  if (--object->referenceCount > 0) return;
  // Leaves the record before its memory goes, so releasing the same object again from inside
  // deallocate aborts.
  objects.erase(object);
  if (object->_class->deallocate != nullptr) {
    object->_class->deallocate(object);
  } else {
    std::free(object);
  }
}

void releaseVariantValue(NPVariant *variant) {
  if (variant->type == NPVariantType_String) memFree(const_cast<NPUTF8 *>(variant->value.stringValue.UTF8Characters));
  if (variant->type == NPVariantType_Object) releaseObject(variant->value.objectValue);
  // Turning the variant to void makes a second release of it harmless: with a string, the text
  // would otherwise be freed twice.
  variant->type = NPVariantType_Void;
}

}  // namespace

ScriptValue ScriptValue::ofInt(int32_t value) {
  ScriptValue v;
  v.variant.type = NPVariantType_Int32;
  v.variant.value.intValue = value;
  return v;
}
ScriptValue ScriptValue::ofDouble(double value) {
  ScriptValue v;
  v.variant.type = NPVariantType_Double;
  v.variant.value.doubleValue = value;
  return v;
}
ScriptValue ScriptValue::ofBool(bool value) {
  ScriptValue v;
  v.variant.type = NPVariantType_Bool;
  v.variant.value.boolValue = value;
  return v;
}
ScriptValue ScriptValue::ofText(std::string value) {
  ScriptValue v;
  v.text = std::move(value);
  v.variant.type = NPVariantType_String;
  return v;
}
ScriptValue ScriptValue::ofNull() {
  ScriptValue v;
  v.variant.type = NPVariantType_Null;
  return v;
}
ScriptValue ScriptValue::ofVoid() { return ScriptValue(); }
// Borrows the object without retaining it, so the caller must keep its own reference while the
// value is in use.
ScriptValue ScriptValue::ofObject(NPObject *object) {
  ScriptValue v;
  v.variant.type = NPVariantType_Object;
  v.variant.value.objectValue = object;
  return v;
}

// A string variant points at its own text only once the value sits where it is used.
static NPVariant variantOf(const ScriptValue &value) {
  NPVariant v = value.variant;
  // The variant points into `value.text` and owns nothing, so `value` must stay alive and
  // unchanged until the call is over.
  if (v.type == NPVariantType_String) v.value.stringValue = {value.text.data(), static_cast<uint32_t>(value.text.size())};
  return v;
}

NpapiBrowser::NpapiBrowser(const std::string &libraryPath) {
  functions_.size = sizeof(functions_);
  // The major version goes in the high byte and the minor in the low one: major 1 with minor 2
  // would give 258.
  functions_.version = (NP_VERSION_MAJOR << 8) | NP_VERSION_MINOR;
  functions_.memalloc = memAlloc;
  functions_.memfree = memFree;
  functions_.setvalue = setValue;
  functions_.getstringidentifier = getStringIdentifier;
  functions_.identifierisstring = identifierIsString;
  functions_.utf8fromidentifier = utf8FromIdentifier;
  functions_.createobject = createObject;
  functions_.retainobject = retainObject;
  functions_.releaseobject = releaseObject;
  functions_.releasevariantvalue = releaseVariantValue;

  library_ = platform::loadLibrary(libraryPath);
  // A library that does not load, a missing entry point or a failing NP_GetEntryPoints returns
  // before `initialize_` is assigned.
  if (library_ == nullptr) return;
  auto getEntryPoints = reinterpret_cast<NP_GetEntryPointsFunc>(symbol("NP_GetEntryPoints"));
  auto initialize = reinterpret_cast<NP_InitializeFunc>(symbol("NP_Initialize"));
  if (getEntryPoints == nullptr || initialize == nullptr) return;
  plugin_.size = sizeof(plugin_);
  if (getEntryPoints(&plugin_) != NPERR_NO_ERROR) return;
  initialize_ = initialize(&functions_);
}

NpapiBrowser::~NpapiBrowser() {
  if (library_ == nullptr) return;
  if (auto shutdown = reinterpret_cast<NP_ShutdownFunc>(symbol("NP_Shutdown"))) shutdown();
  // The plug-in asked to stay loaded, as browsers honour.
}

void *NpapiBrowser::symbol(const char *name) const {
  return library_ == nullptr ? nullptr : platform::procAddress(library_, name);
}

NPError NpapiBrowser::create(Instance &instance, const std::vector<std::pair<std::string, std::string>> &attributes) {
  // Registered before newp runs, because the plug-in may call setvalue while it is being created
  // and would otherwise get NPERR_INVALID_INSTANCE_ERROR.
  instances[&instance.npp] = &instance;
  std::vector<char *> names, values;
  for (const auto &[name, value] : attributes) {
    // The pointers refer to the caller's strings, and names[i] belongs to values[i]. The
    // const_cast only satisfies the plug-in interface's signature.
    names.push_back(const_cast<char *>(name.c_str()));
    values.push_back(const_cast<char *>(value.c_str()));
  }
  char mime[] = "application/ommica-plugin";
  const NPError created = plugin_.newp(mime, &instance.npp, 1, static_cast<int16_t>(names.size()), names.data(),
                                       values.data(), nullptr);
  if (created != NPERR_NO_ERROR) return created;
  return plugin_.getvalue(&instance.npp, NPPVpluginScriptableNPObject, &instance.scriptable);
}

NPError NpapiBrowser::destroy(Instance &instance) {
  // Gives back the reference obtained from getvalue in create; a null pointer is ignored. The
  // instance stays registered until the plug-in's destroy returns, so setvalue still works during
  // it.
  releaseObject(instance.scriptable);
  instance.scriptable = nullptr;
  const NPError destroyed = plugin_.destroy(&instance.npp, nullptr);
  instances.erase(&instance.npp);
  return destroyed;
}

NPIdentifier NpapiBrowser::identifier(const std::string &name) { return getStringIdentifier(name.c_str()); }

bool NpapiBrowser::hasMethod(NPObject *object, const std::string &name) {
  return object->_class->hasMethod(object, identifier(name));
}

CallResult NpapiBrowser::invoke(NPObject *object, const std::string &name, const std::vector<ScriptValue> &arguments) {
  CallResult out;
  // Asks hasMethod first, as a script engine would, so an unknown name never reaches the plug-in's
  // invoke.
  if (!hasMethod(object, name)) return out;
  std::vector<NPVariant> variants;
  for (const ScriptValue &a : arguments) variants.push_back(variantOf(a));
  NPVariant result{};
  // Starts as void, so a method that sets no result reads as void and the release below has
  // nothing to free.
  result.type = NPVariantType_Void;
  out.ok = object->_class->invoke(object, identifier(name), variants.data(), static_cast<uint32_t>(variants.size()),
                                  &result);
  out.type = result.type;
  if (result.type == NPVariantType_Int32) out.number = result.value.intValue;
  if (result.type == NPVariantType_String) {
    // Copied by length, since NPAPI strings need not end in a zero, and before the release below
    // frees the text.
    out.text.assign(result.value.stringValue.UTF8Characters, result.value.stringValue.UTF8Length);
  }
  releaseVariantValue(&result);
  return out;
}

bool NpapiBrowser::setProperty(NPObject *object, const std::string &name, const ScriptValue &value) {
  if (!object->_class->hasProperty(object, identifier(name))) return false;
  const NPVariant v = variantOf(value);
  return object->_class->setProperty(object, identifier(name), &v);
}

bool NpapiBrowser::getProperty(NPObject *object, const std::string &name) {
  NPVariant v{};
  const bool ok = object->_class->getProperty(object, identifier(name), &v);
  // Only a successful call leaves a value to give back; the test learns whether the read worked,
  // not what it returned.
  if (ok) releaseVariantValue(&v);
  return ok;
}

bool NpapiBrowser::hasProperty(NPObject *object, const std::string &name) {
  return object->_class->hasProperty(object, identifier(name));
}

// Counts over the whole process rather than per instance, so a leak shows as a difference between
// two readings.
size_t NpapiBrowser::liveObjects() const { return objects.size(); }
size_t NpapiBrowser::liveAllocations() const { return allocations.size(); }

}  // namespace omk::test
