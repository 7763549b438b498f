// The control's registration as regsvr32 performs it, its class object, and its type library read
// back against the method table every host serves.
#include <gtest/gtest.h>
#include <ole2.h>

#include <string>
#include <vector>

#include "OMKControlIdentity.h"
#include "OMKScriptMethods.h"
#include "com_test_support.h"

namespace {

using namespace omkax_test;

// Registers the control and compares the registry with the expected entries, then opens the module
// directly to check its class factory, resources, version record and type library. The expected
// identifiers come from the omk::script constants; id() turns their UTF-16 text into wide strings,
// which works because wchar_t has 16 bits on Windows, and guidOf() parses them where COM wants a
// GUID. The registration test runs regsvr32 both ways and so ends with the control unregistered.
// The other tests reach the module through controlPath() and need no registration.
std::wstring id(const char16_t *text) { return reinterpret_cast<const wchar_t *>(text); }

// These are initialised from top to bottom, so kClassKey has to stay below kClass. The texts must
// keep their braces, which both the registry keys and CLSIDFromString expect.
const std::wstring kClass = id(omk::script::kControlClassId);
const std::wstring kLibrary = id(omk::script::kControlTypeLibraryId);
const std::wstring kModuleAppId = id(omk::script::kControlModuleAppId);
const std::wstring kInterface = id(omk::script::kControlInterfaceId);
const std::wstring kClassKey = L"CLSID\\" + kClass;

// A failed parse is not reported here; it shows up in the caller's comparison or lookup.
GUID guidOf(const std::wstring &text) {
  GUID guid = {};
  ::CLSIDFromString(text.c_str(), &guid);
  return guid;
}

TEST(ControlRegistration, RegistersBothScriptsAndTheTypeLibraryAndRemovesThem) {
  // A key left below the class by an earlier installation goes: the class key is ForceRemove.
  HKEY stale = nullptr;
  ASSERT_EQ(::RegCreateKeyExW(HKEY_CLASSES_ROOT, (kClassKey + L"\\Stale").c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                              &stale, nullptr),
            ERROR_SUCCESS);
  ::RegCloseKey(stale);

  ASSERT_EQ(regsvr32(false), 0);

  const std::wstring module = controlPath();
  const struct {
    // An empty name means the key's default value.
    std::wstring key, name, value;
  } strings[] = {
      {L"OMKActiveX.OMKCtrl.1", L"", L"OMKCtrl Class"},
      {L"OMKActiveX.OMKCtrl.1\\CLSID", L"", kClass},
      {L"OMKActiveX.OMKCtrl", L"", L"OMKCtrl Class"},
      {L"OMKActiveX.OMKCtrl\\CLSID", L"", kClass},
      {L"OMKActiveX.OMKCtrl\\CurVer", L"", L"OMKActiveX.OMKCtrl.1"},
      {kClassKey, L"", L"OMKCtrl Class"},
      {kClassKey + L"\\ProgID", L"", L"OMKActiveX.OMKCtrl.1"},
      {kClassKey + L"\\VersionIndependentProgID", L"", L"OMKActiveX.OMKCtrl"},
      {kClassKey + L"\\InprocServer32", L"", module},
      {kClassKey + L"\\InprocServer32", L"ThreadingModel", L"Apartment"},
      // The second AppID write decides: the control's own AppID, the type library's GUID.
      {kClassKey, L"AppID", kLibrary},
      {kClassKey + L"\\TypeLib", L"", kLibrary},
      {kClassKey, L"LocalizedString", L"@" + module + L",-101"},
      {L"AppID\\" + kModuleAppId, L"", L"OMKActiveX"},
      {L"AppID\\" + kModuleAppId, L"DllSurrogate", L""},
      {L"AppID\\" + kLibrary, L"", L"OMKCtrl"},
      {L"AppID\\" + kLibrary, L"DllSurrogate", L""},
      {L"AppID\\OMKActiveX.DLL", L"AppID", kLibrary},
      // The type library's registration: the library and the marshalled interface.
      {L"TypeLib\\" + kLibrary + L"\\1.0", L"", L"OMKActiveX 1.0 형식 라이브러리"},
      {L"Interface\\" + kInterface, L"", L"IOMKCtrl"},
      {L"Interface\\" + kInterface + L"\\TypeLib", L"", kLibrary},
  };
  for (const auto &s : strings) {
    SCOPED_TRACE(utf8(s.key + L" : " + s.name));
    const auto value = stringValue(HKEY_CLASSES_ROOT, s.key, s.name);
    // Stops before the dereference below when the value is missing.
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(utf8(*value), utf8(s.value));
  }
  // The elevation moniker accepts a class only when Enabled is 1 under its Elevation key. The name
  // in its prompt comes from LocalizedString, which the table above expects to point at string 101
  // of the module.
  EXPECT_EQ(dwordValue(HKEY_CLASSES_ROOT, kClassKey + L"\\Elevation", L"Enabled"), 1u);
  EXPECT_TRUE(keyExists(HKEY_CLASSES_ROOT, kClassKey + L"\\Programmable"));
  EXPECT_FALSE(keyExists(HKEY_CLASSES_ROOT, kClassKey + L"\\Stale"));

  ASSERT_EQ(regsvr32(true), 0);
  // The literals are wrapped in std::wstring so that the braced list has a single element type,
  // which the range-for needs to deduce it.
  for (const std::wstring &gone :
       {kClassKey, std::wstring(L"OMKActiveX.OMKCtrl"), std::wstring(L"OMKActiveX.OMKCtrl.1"), L"AppID\\" + kLibrary,
        L"AppID\\" + kModuleAppId, std::wstring(L"AppID\\OMKActiveX.DLL"), L"TypeLib\\" + kLibrary,
        L"Interface\\" + kInterface}) {
    EXPECT_FALSE(keyExists(HKEY_CLASSES_ROOT, gone)) << utf8(gone);
  }
  // NoRemove keys stay.
  EXPECT_TRUE(keyExists(HKEY_CLASSES_ROOT, L"CLSID"));
  EXPECT_TRUE(keyExists(HKEY_CLASSES_ROOT, L"AppID"));
}

using GetClassObject = HRESULT(STDAPICALLTYPE *)(REFCLSID, REFIID, void **);

// Calls the module's exported entry point itself, as COM does after loading an in-process server,
// so the outcome does not depend on the registry.
TEST(ControlModule, GivesTheFactoryOfItsOneClassOnly) {
  HMODULE module = ::LoadLibraryW(controlPath().c_str());
  ASSERT_NE(module, nullptr);
  // The step through void * avoids the warning some compilers give for a direct cast between
  // unlike function pointer types.
  auto get = reinterpret_cast<GetClassObject>(reinterpret_cast<void *>(::GetProcAddress(module, "DllGetClassObject")));
  ASSERT_NE(get, nullptr);
  IClassFactory *factory = nullptr;
  // The interface's identifier is a well-formed GUID that names no class, so the refusal is about
  // the class and not about the format.
  EXPECT_EQ(get(guidOf(kInterface), IID_IClassFactory, reinterpret_cast<void **>(&factory)), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(factory, nullptr);
  ASSERT_EQ(get(guidOf(kClass), IID_IClassFactory, reinterpret_cast<void **>(&factory)), S_OK);
  // An aggregator may only ask for the inner IUnknown.
  IUnknown *object = nullptr;
  // The factory merely serves as a non-null outer object. The call is expected to fail, so no
  // object comes back that would need releasing.
  IUnknown *outer = reinterpret_cast<IUnknown *>(factory);
  EXPECT_EQ(factory->CreateInstance(outer, IID_IDispatch, reinterpret_cast<void **>(&object)), CLASS_E_NOAGGREGATION);
  // Must come before FreeLibrary, because the code that Release runs lives in the module.
  factory->Release();
  ::FreeLibrary(module);
}

// The strings (101 is the elevation prompt's display name), the toolbox bitmap and the version record.
TEST(ControlModule, CarriesItsStringsBitmapAndVersionRecord) {
  // Mapping the module as a data file is enough to read resources and runs none of its code.
  HMODULE module = ::LoadLibraryExW(controlPath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(module, nullptr);
  const struct {
    UINT id;
    const wchar_t *text;
  } strings[] = {{100, L"OMKActiveX"}, {101, L"Ommica UAC Control"}};
  for (const auto &s : strings) {
    wchar_t buffer[64] = {};
    // LoadStringW returns the number of characters copied, and 0 when the string does not exist.
    ASSERT_GT(::LoadStringW(module, s.id, buffer, 64), 0) << s.id;
    EXPECT_EQ(std::wstring(buffer), s.text);
  }
  // The type is spelled with the wide macro because RT_BITMAP changes its character type with the
  // UNICODE setting.
  HRSRC bitmapResource = ::FindResourceW(module, MAKEINTRESOURCEW(102), MAKEINTRESOURCEW(2));  // RT_BITMAP
  ASSERT_NE(bitmapResource, nullptr);
  // A bitmap resource has no file header and starts at the BITMAPINFOHEADER, so the pointer can be
  // read as one directly. The memory belongs to the module and is valid only until FreeLibrary.
  const auto *header = static_cast<const BITMAPINFOHEADER *>(::LockResource(::LoadResource(module, bitmapResource)));
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(header->biWidth, 16);
  EXPECT_EQ(header->biHeight, 16);
  EXPECT_EQ(header->biBitCount, 4);
  ::FreeLibrary(module);

  const std::wstring path = controlPath();
  DWORD ignored = 0;
  // The size is 0 when the file has no version record, which the check for an empty buffer
  // catches.
  std::vector<char> record(::GetFileVersionInfoSizeW(path.c_str(), &ignored));
  ASSERT_FALSE(record.empty());
  ASSERT_TRUE(::GetFileVersionInfoW(path.c_str(), 0, static_cast<DWORD>(record.size()), record.data()));
  // VerQueryValueW returns pointers into record, here and below, so they are not freed and record
  // must outlive them.
  VS_FIXEDFILEINFO *fixed = nullptr;
  UINT size = 0;
  ASSERT_TRUE(::VerQueryValueW(record.data(), L"\\", reinterpret_cast<void **>(&fixed), &size));
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
  EXPECT_EQ(fixed->dwFileVersionLS, 0x00010000u);
  EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);
  EXPECT_EQ(fixed->dwProductVersionLS, 0x00010000u);
  DWORD *translation = nullptr;
  ASSERT_TRUE(::VerQueryValueW(record.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void **>(&translation),
                               &size));
  EXPECT_EQ(*translation, 0x03B50412u);  // Korean, code page 949
  const struct {
    const wchar_t *name, *value;
  } texts[] = {{L"FileDescription", L"Ommica Plug-in"},   {L"FileVersion", L"1, 0, 1, 0"},
               {L"ProductVersion", L"1, 0, 1, 0"},        {L"InternalName", L"OMKActiveX.dll"},
               {L"OriginalFilename", L"OMKActiveX.dll"}};
  for (const auto &text : texts) {
    wchar_t *value = nullptr;
    // The block's name puts the language first (0412) and then the code page (03b5). The
    // translation DWORD above shows them the other way round, because the language is its low
    // word.
    const std::wstring query = std::wstring(L"\\StringFileInfo\\041203b5\\") + text.name;
    ASSERT_TRUE(::VerQueryValueW(record.data(), query.c_str(), reinterpret_cast<void **>(&value), &size))
        << utf8(text.name);
    EXPECT_EQ(std::wstring(value), text.value);
  }
}

// Loads the type library out of the module for each test. REGKIND_NONE keeps the load from
// registering it, so these tests leave the registry as it was.
class TypeLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::LoadTypeLibEx(controlPath().c_str(), REGKIND_NONE, &library_), S_OK);
  }
  void TearDown() override {
    // TearDown also runs after a failed SetUp, when the pointer is still null.
    if (library_ != nullptr) library_->Release();
  }
  // The help text of a member, or of the type itself for MEMBERID_NIL; empty when there is none.
  // Both strings belong to the caller, so the text is copied before they are freed, and
  // SysFreeString accepts null.
  std::wstring helpString(ITypeInfo *info, MEMBERID member) {
    BSTR name = nullptr, help = nullptr;
    info->GetDocumentation(member, &name, &help, nullptr, nullptr);
    std::wstring text = help != nullptr ? help : L"";
    ::SysFreeString(name);
    ::SysFreeString(help);
    return text;
  }
  ITypeLib *library_ = nullptr;
};

TEST_F(TypeLibrary, NamesTheLibraryAndTheClass) {
  TLIBATTR *attributes = nullptr;
  ASSERT_EQ(library_->GetLibAttr(&attributes), S_OK);
  EXPECT_TRUE(IsEqualGUID(attributes->guid, guidOf(kLibrary)));
  EXPECT_EQ(attributes->wMajorVerNum, 1);
  EXPECT_EQ(attributes->wMinorVerNum, 0);
  EXPECT_EQ(attributes->lcid, 0x409u);
  // The attributes are the library's allocation and go back through its own release call, as the
  // type attributes and function descriptions below do through theirs.
  library_->ReleaseTLibAttr(attributes);
  BSTR name = nullptr, help = nullptr;
  // Index -1 asks for the documentation of the library itself rather than of one of its types.
  ASSERT_EQ(library_->GetDocumentation(-1, &name, &help, nullptr, nullptr), S_OK);
  EXPECT_EQ(utf8(name), "OMKActiveXLib");
  EXPECT_EQ(utf8(help), "OMKActiveX 1.0 형식 라이브러리");
  ::SysFreeString(name);
  ::SysFreeString(help);

  ITypeInfo *coclass = nullptr;
  ASSERT_EQ(library_->GetTypeInfoOfGuid(guidOf(kClass), &coclass), S_OK);
  TYPEATTR *type = nullptr;
  ASSERT_EQ(coclass->GetTypeAttr(&type), S_OK);
  EXPECT_EQ(type->typekind, TKIND_COCLASS);
  // The mask leaves other flags free to vary; only "creatable" and "control" are required.
  EXPECT_EQ(type->wTypeFlags & (TYPEFLAG_FCANCREATE | TYPEFLAG_FCONTROL), TYPEFLAG_FCANCREATE | TYPEFLAG_FCONTROL);
  EXPECT_EQ(type->cImplTypes, 1);
  coclass->ReleaseTypeAttr(type);
  EXPECT_EQ(utf8(helpString(coclass, MEMBERID_NIL)), "OMKCtrl Class");
  INT implFlags = 0;
  // The class lists a single interface, so it has index 0. It must be marked as the default, the
  // one clients get when they name only the class.
  EXPECT_EQ(coclass->GetImplTypeFlags(0, &implFlags), S_OK);
  EXPECT_TRUE(implFlags & IMPLTYPEFLAG_FDEFAULT);
  coclass->Release();
}

TEST_F(TypeLibrary, DeclaresEveryMethodOfTheTableAtItsDispatchIdentifier) {
  ITypeInfo *info = nullptr;
  ASSERT_EQ(library_->GetTypeInfoOfGuid(guidOf(kInterface), &info), S_OK);
  TYPEATTR *type = nullptr;
  // The dual interface's vtable face carries its flags; the dispatch face lists the members.
  HREFTYPE vtableRef = 0;
  ITypeInfo *vtable = nullptr;
  // -1 is no ordinary index: on the dispatch face of a dual interface it yields the reference to
  // the vtable face.
  ASSERT_EQ(info->GetRefTypeOfImplType(-1, &vtableRef), S_OK);
  ASSERT_EQ(info->GetRefTypeInfo(vtableRef, &vtable), S_OK);
  ASSERT_EQ(vtable->GetTypeAttr(&type), S_OK);
  const WORD wanted = TYPEFLAG_FDUAL | TYPEFLAG_FNONEXTENSIBLE | TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDISPATCHABLE;
  EXPECT_EQ(type->wTypeFlags & wanted, wanted);
  vtable->ReleaseTypeAttr(type);
  vtable->Release();
  ASSERT_EQ(info->GetTypeAttr(&type), S_OK);
  // Copied out because the attributes are released on the next line, while the loop below still
  // needs the count.
  const WORD functions = type->cFuncs;
  info->ReleaseTypeAttr(type);
  EXPECT_EQ(utf8(helpString(info, MEMBERID_NIL)), "IOMKCtrl 인터페이스");

  for (const omk::script::Method &method : omk::script::methodTable()) {
    SCOPED_TRACE(std::string(method.name));
    std::wstring name = wide(method.name);
    // GetIDsOfNames takes non-const strings, hence the local copy of the name.
    LPOLESTR names[] = {name.data()};
    MEMBERID member = 0;
    ASSERT_EQ(info->GetIDsOfNames(names, 1, &member), S_OK);
    EXPECT_EQ(member, static_cast<MEMBERID>(method.id));

    const FUNCDESC *found = nullptr;
    // Searches by member identifier and not by position, so the order of declaration and any
    // further members do not matter. Descriptions that do not match are released at once; the
    // match is kept until its parameters and result have been checked.
    for (UINT i = 0; i < functions && found == nullptr; ++i) {
      FUNCDESC *f = nullptr;
      ASSERT_EQ(info->GetFuncDesc(i, &f), S_OK);
      if (f->memid == member) {
        found = f;
      } else {
        info->ReleaseFuncDesc(f);
      }
    }
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->invkind, method.property ? INVOKE_PROPERTYPUT : INVOKE_FUNC);
    ASSERT_EQ(found->cParams, static_cast<SHORT>(method.parameters.size()));
    for (size_t p = 0; p < method.parameters.size(); ++p) {
      const auto &parameter = method.parameters[p];
      // Texts are BSTR and integers are INT, except pCheckConfirm, which the library declares as a
      // long (VT_I4).
      const VARTYPE expected = parameter.type == omk::script::ParameterType::kText ? VT_BSTR
                               : parameter.name == "pCheckConfirm"                 ? VT_I4
                                                                                   : VT_INT;
      EXPECT_EQ(found->lprgelemdescParam[p].tdesc.vt, expected) << parameter.name;
    }
    if (!method.property) {
      const VARTYPE result = method.result == omk::script::ResultKind::kText ? VT_BSTR : VT_INT;
      EXPECT_EQ(found->elemdescFunc.tdesc.vt, result);
      // The parameter names as pages and tools see them.
      std::vector<BSTR> names(method.parameters.size() + 1);
      UINT got = 0;
      ASSERT_EQ(info->GetNames(member, names.data(), static_cast<UINT>(names.size()), &got), S_OK);
      for (UINT n = 1; n < got && n <= method.parameters.size(); ++n) {
        EXPECT_EQ(utf8(names[n]), method.parameters[n - 1].name);
      }
      for (UINT n = 0; n < got; ++n) ::SysFreeString(names[n]);
    }
    // Only now can the description go, since the parameter types above were read from memory it
    // owns. The cast is needed because the release call takes a non-const pointer.
    info->ReleaseFuncDesc(const_cast<FUNCDESC *>(found));

    // The help text is normally the Korean word for "method" and the name, as in "메서드
    // getMediaList". setAuthenticateCodeAndMediaID is described by the shorter
    // setAuthenticateCode. The property case names URLExtension outright, so a second property in
    // the table would need a case of its own.
    const std::string help = method.property                                                ? "property URLExtension"
                             : method.id == omk::script::MethodId::kSetAuthenticateCodeAndMediaID ? "메서드 setAuthenticateCode"
                                                                                           : "메서드 " + std::string(method.name);
    EXPECT_EQ(utf8(helpString(info, member)), help);
  }
  info->Release();
}

}  // namespace
