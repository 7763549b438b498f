// The NPAPI plug-in library driven by a test browser: entry points, instances, the scriptable
// object's class, argument conversions, registration; every object and every piece of browser
// memory is given back.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "host_shell.h"
#include "keypad_encoder.h"
#include "machine_profile.h"
#include "npOMKPlugin.h"
#include "npapi_browser.h"
#include "platform/modules.h"
#include "platform/registry.h"

namespace {

using omk::test::NpapiBrowser;
using omk::test::ScriptValue;

// The plug-in library of the build tree by the name the module reports for itself: under Wine its
// Windows name (drive Z: is the host's root).
const char *pluginPath() {
#ifdef _WIN32
  // The caller gets a bare pointer into this string, so it is a function-local static. A temporary
  // would be gone before the browser loads the library or the registration test compares the Path
  // value.
  static const std::string path = omk::test::wineName(NP_PLUGIN_PATH);
  return path.c_str();
#else
  return NP_PLUGIN_PATH;
#endif
}

// One page with one EMBED element; on leaving, the page lets go and nothing may be left.
struct Page {
  // Declared before the instance and therefore destroyed after it. The destructor's body runs
  // before either member goes, so the library is still loaded while it calls the plug-in and reads
  // the counts.
  NpapiBrowser browser{pluginPath()};
  NpapiBrowser::Instance instance;

  // The checks are EXPECT because gtest's ASSERT macros return from the function, which a
  // constructor does not allow. A test body therefore still runs after a failed creation, with a
  // scriptable object that may be null.
  explicit Page(const std::vector<std::pair<std::string, std::string>> &attributes = {}) {
    EXPECT_TRUE(browser.loaded());
    EXPECT_EQ(browser.initializeStatus(), NPERR_NO_ERROR);
    EXPECT_EQ(browser.create(instance, attributes), NPERR_NO_ERROR);
    EXPECT_NE(instance.scriptable, nullptr);
  }
  ~Page() {
    // This has to come first: it drops the page's reference and lets the plug-in drop its own, and
    // only then can both counts be zero. A test that takes a further reference must release it
    // before its Page leaves scope.
    EXPECT_EQ(browser.destroy(instance), NPERR_NO_ERROR);
    EXPECT_EQ(browser.liveObjects(), 0u) << "an object's reference count did not return to zero";
    EXPECT_EQ(browser.liveAllocations(), 0u) << "browser memory was not freed";
  }
  NPObject *object() { return instance.scriptable; }
};

TEST(NpapiPlugin, EntryPointsAndInitialization) {
  omk::test::MachineProfile machine;
  NpapiBrowser browser(pluginPath());
  ASSERT_TRUE(browser.loaded());
  EXPECT_EQ(browser.plugin().size, sizeof(NPPluginFuncs));
  EXPECT_EQ(browser.plugin().version, NP_VERSION_MINOR);
  EXPECT_EQ(browser.plugin().javaClass, nullptr);
  EXPECT_NE(browser.plugin().newp, nullptr);
  EXPECT_NE(browser.plugin().getvalue, nullptr);

  auto initialize = reinterpret_cast<NP_InitializeFunc>(browser.symbol("NP_Initialize"));
  auto getEntryPoints = reinterpret_cast<NP_GetEntryPointsFunc>(browser.symbol("NP_GetEntryPoints"));
  ASSERT_NE(initialize, nullptr);
  EXPECT_EQ(initialize(nullptr), NPERR_INVALID_FUNCTABLE_ERROR);
  EXPECT_EQ(getEntryPoints(nullptr), NPERR_INVALID_FUNCTABLE_ERROR);
  // A copy is altered, so the browser's own table stays intact for the valid call at the end.
  NPNetscapeFuncs table = browser.functions();
  // The high byte carries the major version and the low byte the minor one. With a minor version
  // of 27 this would be 256 + 27 = 283, a major version of 1 that the plug-in must refuse.
  table.version = (1 << 8) | NP_VERSION_MINOR;
  EXPECT_EQ(initialize(&table), NPERR_INCOMPATIBLE_VERSION_ERROR);
  table = browser.functions();
  // The offset of createobject is the number of bytes in front of it. The pointer is still in
  // memory behind that point, so the refusal shows that the plug-in goes by the declared size and
  // not by what the fields hold.
  table.size = offsetof(NPNetscapeFuncs, createobject);  // ends before the object functions
  EXPECT_EQ(initialize(&table), NPERR_INVALID_FUNCTABLE_ERROR);
  // The constructor has already initialized the library once. A further call with the full table
  // must succeed, also straight after the refusals.
  EXPECT_EQ(initialize(&browser.functions()), NPERR_NO_ERROR);

  // The library hands out its entry points and registration, not the core it is built from.
  for (const char *name : {"NP_GetEntryPoints", "NP_Initialize", "NP_Shutdown", "DllRegisterServer",
                           "DllUnregisterServer", "OMKModuleVersion"}) {
    EXPECT_NE(browser.symbol(name), nullptr) << name;
  }
  // A name of the core is never the plug-in's own: where a loader's search reaches past the plug-in's
  // exports (dlsym follows the libraries it links), it finds the one shared core.
  for (const char *name : {"_ZN22OMKICertificateServiceC1Ev", "_ZN7OMKUtil16setErrorLogLevelEv"}) {
    const void *address = browser.symbol(name);
    // Null is a good answer here: the lookup stayed within the plug-in's exports and found
    // nothing. Only an address that was found needs an owner.
    if (address == nullptr) continue;
    std::string file;
    // The address is turned back into the file of the module that contains it, which tells whether
    // the lookup ended in the core library or in a second copy inside the plug-in.
    ASSERT_TRUE(platform::moduleFileName(address, file)) << name;
    EXPECT_NE(file.find("OMKCore"), std::string::npos) << name << " found in " << file;
  }
  // The core's own records are not exported by anyone.
  EXPECT_EQ(browser.symbol("getErrorState"), nullptr);
}

TEST(NpapiPlugin, InstanceEntryPoints) {
  omk::test::MachineProfile machine;
  Page page;
  const NPPluginFuncs &p = page.browser.plugin();
  // NPAPI passes these booleans in the pointer itself, so false arrives as a null pointer. at()
  // throws when the plug-in never set the variable, which keeps a missing call from passing as
  // false.
  EXPECT_EQ(page.instance.valuesSet.at(NPPVpluginWindowBool), reinterpret_cast<void *>(false));
  EXPECT_EQ(page.instance.valuesSet.at(NPPVpluginKeepLibraryInMemory), reinterpret_cast<void *>(true));

  // Starts as true, so the check for false holds only if the plug-in really wrote its answer.
  NPBool needsXEmbed = true;
  EXPECT_EQ(p.getvalue(&page.instance.npp, NPPVpluginNeedsXEmbed, &needsXEmbed), NPERR_NO_ERROR);
  EXPECT_FALSE(needsXEmbed);
  void *ignored = nullptr;
  EXPECT_EQ(p.getvalue(&page.instance.npp, NPPVpluginNameString, &ignored), NPERR_GENERIC_ERROR);
  EXPECT_EQ(p.setvalue(&page.instance.npp, NPNVprivateModeBool, nullptr), NPERR_GENERIC_ERROR);
  EXPECT_EQ(p.setwindow(&page.instance.npp, nullptr), NPERR_NO_ERROR);
  EXPECT_EQ(p.writeready(&page.instance.npp, nullptr), 0);

  // There are two ways to have no instance: a null NPP, and an NPP_t that never went through
  // NPP_New and so has no plug-in data. The table pairs each with its own error code, and the loop
  // expects that code from every entry point it calls.
  NPP_t empty{};
  const struct {
    NPP npp;
    NPError expected;
  } kNoInstance[] = {{nullptr, NPERR_INVALID_INSTANCE_ERROR}, {&empty, NPERR_GENERIC_ERROR}};
  for (const auto &c : kNoInstance) {
    EXPECT_EQ(p.destroy(c.npp, nullptr), c.expected);
    EXPECT_EQ(p.getvalue(c.npp, NPPVpluginScriptableNPObject, &ignored), c.expected);
    EXPECT_EQ(p.setvalue(c.npp, NPNVprivateModeBool, nullptr), c.expected);
    EXPECT_EQ(p.setwindow(c.npp, nullptr), c.expected);
    EXPECT_EQ(p.newstream(c.npp, nullptr, nullptr, 0, nullptr), c.expected);
    EXPECT_EQ(p.destroystream(c.npp, nullptr, 0), c.expected);
  }
  EXPECT_EQ(p.newp(nullptr, nullptr, 1, 0, nullptr, nullptr, nullptr), NPERR_INVALID_INSTANCE_ERROR);

  // A second reference the page takes and gives back.
  NPObject *again = nullptr;
  EXPECT_EQ(p.getvalue(&page.instance.npp, NPPVpluginScriptableNPObject, &again), NPERR_NO_ERROR);
  EXPECT_EQ(again, page.object());
  EXPECT_EQ(again->referenceCount, 3u);  // the instance's, the page's and this one
  // Takes the count from 3 back to 2. Without it the object would outlive destroy() and the Page
  // destructor would report it as live.
  page.browser.functions().releaseobject(again);
}

TEST(NpapiPlugin, ScriptableClass) {
  omk::test::MachineProfile machine;
  // Gives getMediaList something to report: the entry 101 expected further down stands for this
  // drive.
  machine.drive('E', "removable");
  // Declared after the machine, so the page is torn down while the machine profile still exists.
  Page page;
  NPObject *o = page.object();
  auto &b = page.browser;
  EXPECT_EQ(o->_class->structVersion, 3u);

  for (const char *name : {"OMKPCDownload", "setAuthenticateCodeAndMediaID", "OMKPCUpload", "getCertificateList",
                           "setAuthenticateCodeAndCertificate", "verifyPassword", "getMediaList", "checkPassword",
                           "checkPasswordWithOption", "getLastErrorCode", "getLastErrorMessage", "getDetailErrorCode",
                           "setErrorLogLevel", "PD_MakeRandomKeypadID", "PD_MakeIndex"}) {
    EXPECT_TRUE(b.hasMethod(o, name)) << name;
  }
  // Names that must be refused. saveCertificate and GetVersion appear in the table that ommica
  // call lists, but the plug-in does not offer them to a page; getmedialist differs only in case,
  // and URLExtension is a property, not a method.
  for (const char *name : {"saveCertificate", "GetVersion", "getmedialist", "URLExtension", "toString"}) {
    EXPECT_FALSE(b.hasMethod(o, name)) << name;
  }
  NPVariant result{};
  // Goes straight to the class, because the browser's invoke asks hasMethod first and the
  // plug-in's own refusal would not be reached.
  EXPECT_FALSE(o->_class->invoke(o, b.identifier("saveCertificate"), nullptr, 0, &result));
  EXPECT_FALSE(o->_class->invokeDefault(o, nullptr, 0, &result));
  // The variant was zeroed, which is the Void type, so this shows that neither of the two refused
  // calls wrote a result.
  EXPECT_EQ(result.type, NPVariantType_Void);
  EXPECT_FALSE(o->_class->removeProperty(o, b.identifier("URLExtension")));
  EXPECT_FALSE(o->_class->enumerate(o, nullptr, nullptr));
  EXPECT_FALSE(o->_class->construct(o, nullptr, 0, &result));

  EXPECT_TRUE(b.hasProperty(o, "URLExtension"));
  EXPECT_FALSE(b.hasProperty(o, "urlextension"));
  // The property exists but cannot be read. Writing takes a number or a text, while a boolean and
  // an object are refused.
  EXPECT_FALSE(b.getProperty(o, "URLExtension"));
  EXPECT_TRUE(b.setProperty(o, "URLExtension", ScriptValue::ofInt(5)));
  EXPECT_TRUE(b.setProperty(o, "URLExtension", ScriptValue::ofText("jsp")));
  EXPECT_FALSE(b.setProperty(o, "URLExtension", ScriptValue::ofBool(true)));
  EXPECT_FALSE(b.setProperty(o, "URLExtension", ScriptValue::ofObject(o)));

  // Results and conversions as a page sees them.
  const auto media = b.invoke(o, "getMediaList", {ScriptValue::ofInt(1)});
  EXPECT_TRUE(media.ok);
  EXPECT_EQ(media.type, NPVariantType_String);
#ifdef _WIN32
  // Under Wine E: is the first of the prefix's media.
  EXPECT_EQ(media.text.rfind("101\t\n", 0), 0u) << media.text;
#else
  EXPECT_EQ(media.text, "101\t\n");
#endif
  // The text "1" and the double 1.9 must both arrive as the number 1. The double is cut, not
  // rounded, since rounding would ask for 2.
  EXPECT_EQ(b.invoke(o, "getMediaList", {ScriptValue::ofText("1")}).text, media.text);
  EXPECT_EQ(b.invoke(o, "getMediaList", {ScriptValue::ofDouble(1.9)}).text, media.text);
  // Arguments that give no media number, and at the end an empty argument list. The call itself
  // still succeeds and returns an empty string, so a page sees an empty list and not a script
  // exception.
  const struct {
    std::vector<ScriptValue> arguments;
  } kNoMediaList[] = {{{ScriptValue::ofText("x")}}, {{ScriptValue::ofNull()}}, {{ScriptValue::ofVoid()}},
                      {{ScriptValue::ofBool(true)}}, {{ScriptValue::ofObject(o)}}, {{}}};
  for (const auto &c : kNoMediaList) {
    const auto r = b.invoke(o, "getMediaList", c.arguments);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.type, NPVariantType_String);
    EXPECT_EQ(r.text, "");
  }

  // The two passwords differ only in their last character, b against c. With a third argument of 1
  // the check reports 450006, with "0" it accepts the same pair, and without a third argument it
  // answers -1.
  const std::string one = omk::test::makeKeypadText("pass1234!ab").text();
  const std::string two = omk::test::makeKeypadText("pass1234!ac").text();
  const auto check = b.invoke(o, "checkPassword", {ScriptValue::ofText(one), ScriptValue::ofText(two), ScriptValue::ofInt(1)});
  EXPECT_EQ(check.type, NPVariantType_Int32);
  EXPECT_EQ(check.number, 450006);
  EXPECT_EQ(b.invoke(o, "checkPassword", {ScriptValue::ofText(one), ScriptValue::ofText(two), ScriptValue::ofText("0")}).number, 0);
  EXPECT_EQ(b.invoke(o, "checkPassword", {ScriptValue::ofText(one), ScriptValue::ofText(two)}).number, -1);
  // The first check's code is still the last error: neither the 0 nor the -1 answered after it has
  // replaced it.
  EXPECT_EQ(b.invoke(o, "getLastErrorCode", {}).number, 450006);
  EXPECT_EQ(b.invoke(o, "getLastErrorMessage", {}).text, "The password do not equal");
  EXPECT_EQ(b.invoke(o, "setErrorLogLevel", {}).number, 0);
  // A boolean where the method takes a text is answered with the number -1, so a page has to look
  // at the value and not wait for an exception.
  const auto relay = b.invoke(o, "OMKPCDownload", {ScriptValue::ofBool(false)});
  EXPECT_EQ(relay.type, NPVariantType_Int32);
  EXPECT_EQ(relay.number, -1);
}

TEST(NpapiPlugin, RegistersForTheBrowsers) {
  omk::test::MachineProfile machine;
  NpapiBrowser browser(pluginPath());
  auto registerServer = reinterpret_cast<DllRegisterServerFunc>(browser.symbol("DllRegisterServer"));
  auto unregisterServer = reinterpret_cast<DllUnregisterServerFunc>(browser.symbol("DllUnregisterServer"));
  ASSERT_NE(registerServer, nullptr);
  // The values are read only after both calls, so they must still be in place once
  // DllUnregisterServer has answered 0.
  ASSERT_EQ(registerServer(), 0);
  ASSERT_EQ(unregisterServer(), 0);

  platform::RegistryKey key;
  ASSERT_EQ(platform::RegistryKey::open(platform::RegistryRoot::kLocalMachine,
                                        std::string("SOFTWARE\\MozillaPlugins\\") + kNpOMKPluginId, key),
            platform::kRegistryOk);
  // Path must equal the string the library was loaded with, which on Windows is the converted Wine
  // name and not the build tree's path.
  const struct {
    const char *name, *text;
  } kValues[] = {
      {"Path", pluginPath()},
      {"Description", "Ommica Plug-in for Mozilla browsers v1.0.0.4"},
      {"ProductName", "Brennic Ommica Plug-in"},
      {"Vendor", "Brennic"},
      {"Version", "1, 0, 1, 0"},
  };
  for (const auto &v : kValues) {
    platform::RegistryValue value;
    ASSERT_EQ(key.queryValue(v.name, value), platform::kRegistryOk) << v.name;
    EXPECT_EQ(value.type, platform::kRegSz);
    EXPECT_EQ(value.text, v.text) << v.name;
  }
}

}  // namespace
