// The scriptable object's class. No failure leaves it for the browser: each operation answers
// false (or nothing) instead.
#include "ScriptableObject.h"

#include <string>
#include <vector>

#include "BrowserFunctions.h"
#include "VariantConversion.h"

namespace npomk {
namespace {

constexpr std::string_view kUrlExtension = "URLExtension";

// The downcast holds because allocate, the creation hook in kClass, makes each object as a
// ScriptableObject.
ScriptableObject *objectOf(NPObject *object) { return static_cast<ScriptableObject *>(object); }

// The method (not the property) of that name in the object's table.
const omk::script::Method *methodOf(NPObject *object, NPIdentifier name) {
  // A name the host does not know and a name it lists as a property both come back as null, so
  // hasMethod and invoke agree on what is callable.
  const omk::script::Method *method = objectOf(object)->host->find(browserIdentifierName(name));
  return method != nullptr && !method->property ? method : nullptr;
}

NPObject *allocate(NPP instance, NPClass *) {
  try {
    auto object = std::make_unique<ScriptableObject>();
    object->instance = instance;
    // The browser-side sessions get no installation folder, so nothing is provisioned.
    omk::script::HostOptions options;
    options.elevator = omk::script::systemElevation();
    object->host = std::make_unique<omk::script::Host>(std::move(options));
    // Until this release the unique_ptr frees the object if building the Host throws. Afterwards
    // the raw pointer owns it, and deallocate deletes it together with its Host.
    return object.release();
  } catch (...) {
    return nullptr;
  }
}

void deallocate(NPObject *object) { delete objectOf(object); }

void invalidate(NPObject *) {}

bool hasMethod(NPObject *object, NPIdentifier name) {
  try {
    return methodOf(object, name) != nullptr;
  } catch (...) {
    return false;
  }
}

bool invoke(NPObject *object, NPIdentifier name, const NPVariant *args, uint32_t count, NPVariant *result) {
  try {
    const omk::script::Method *method = methodOf(object, name);
    if (method == nullptr) return false;
    std::vector<omk::script::Argument> arguments;
    // A null args gives an empty list whatever count says. String arguments still point into the
    // browser's variants, so these must stay alive until the host's invoke returns.
    for (uint32_t i = 0; args != nullptr && i < count; ++i) arguments.push_back(argumentOf(args[i]));
    storeResult(objectOf(object)->host->invoke(*method, arguments), result);
    return true;
  } catch (...) {
    return false;
  }
}

bool invokeDefault(NPObject *, const NPVariant *, uint32_t, NPVariant *result) {
  result->type = NPVariantType_Void;
  return false;
}

bool hasProperty(NPObject *, NPIdentifier name) {
  try {
    return browserIdentifierName(name) == kUrlExtension;
  } catch (...) {
    return false;
  }
}

// URLExtension can be set but not read: hasProperty reports it, yet a read is answered false.
bool getProperty(NPObject *, NPIdentifier, NPVariant *) { return false; }

bool setProperty(NPObject *object, NPIdentifier name, const NPVariant *value) {
  try {
    // Conversion comes before the name check, so a value without a text form is refused for any
    // property. A convertible value under another name returns true and changes nothing.
    const auto text = omk::script::toText(argumentOf(*value));
    if (!text) return false;
    if (browserIdentifierName(name) == kUrlExtension) objectOf(object)->host->setURLExtension(text->view());
    return true;
  } catch (...) {
    return false;
  }
}

bool removeProperty(NPObject *, NPIdentifier) { return false; }

bool enumerate(NPObject *, NPIdentifier **, uint32_t *) { return false; }

bool construct(NPObject *, const NPVariant *, uint32_t, NPVariant *) { return false; }

// The entries are positional. hasMethod, hasProperty and removeProperty share one signature, so
// swapping them would still compile and misroute the browser's calls.
NPClass kClass = {NP_CLASS_STRUCT_VERSION, allocate,    deallocate,  invalidate,     hasMethod,  invoke,   invokeDefault,
                  hasProperty,             getProperty, setProperty, removeProperty, enumerate, construct};

}  // namespace

NPClass *scriptableClass() { return &kClass; }

}  // namespace npomk
