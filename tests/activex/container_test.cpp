// A C++ container hosts the control as a browser would: created by class identifier through the
// registry, marked safe for scripting, loaded from the OBJECT element's PARAMs, asked for its class
// information, activated in place without a window and drawn into a memory device context.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>
#include <objsafe.h>
#include <ocidl.h>
#include <ole2.h>

#include <map>
#include <optional>
#include <string>
#include <thread>

#include "OMKActiveX_h.h"
#include "com_test_support.h"
#include "container_site.h"

namespace {

using namespace omkax_test;

// Holds one COM reference and releases it at the end of the scope. It takes over a reference that
// is already counted and adds none, so it must not be copied: both copies would release the same
// reference.
template <class T>
struct Released {
  T *p = nullptr;
  ~Released() {
    if (p != nullptr) p->Release();
  }
  T *operator->() const { return p; }
  // For calls that return an interface through a void pointer. Use it on an empty holder, because
  // a pointer already held would be overwritten without a release.
  void **out() { return reinterpret_cast<void **>(&p); }
};

// The OBJECT element's PARAMs, as the browser's property bag hands them to the control.
class PropertyBag final : public IPropertyBag {
 public:
  // Serves both directions: Read takes its answers from here, and Write stores strings here.
  std::map<std::wstring, std::wstring> texts;
  // Filled by Write alone; Read does not look here, so a bag with saved numbers cannot be loaded
  // back as it is.
  std::map<std::wstring, ULONG> numbers;

  // With a single interface base, this is also the right pointer for both identifiers.
  STDMETHODIMP QueryInterface(REFIID iid, void **out) override {
    *out = IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IPropertyBag) ? this : nullptr;
    return *out != nullptr ? S_OK : E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  // Hands out text whatever type the caller asked for, so numbers such as _cx arrive as strings
  // and the control has to convert them. The caller owns the new BSTR. E_INVALIDARG reports a
  // PARAM that the page did not give.
  STDMETHODIMP Read(LPCOLESTR name, VARIANT *value, IErrorLog *) override {
    if (auto text = texts.find(name); text != texts.end()) {
      V_VT(value) = VT_BSTR;
      V_BSTR(value) = ::SysAllocString(text->second.c_str());
      return S_OK;
    }
    return E_INVALIDARG;
  }
  STDMETHODIMP Write(LPCOLESTR name, VARIANT *value) override {
    // The assignment copies the text, as the BSTR stays the caller's. Values of other types are
    // accepted but not kept.
    if (V_VT(value) == VT_BSTR) texts[name] = V_BSTR(value);
    if (V_VT(value) == VT_UI4) numbers[name] = V_UI4(value);
    return S_OK;
  }
};

// A relay that takes one connection, keeps the request line and hangs up.
class RequestRecorder {
 public:
  RequestRecorder() {
    WSADATA data;
    ::WSAStartup(MAKEWORD(2, 2), &data);
    listener_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr *>(&address), sizeof address);
    ::listen(listener_, 1);
    // Port 0 in the bind lets the system choose a free port; getsockname reads back which one. The
    // socket already listens before the thread starts, so a client may connect before accept runs.
    int size = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr *>(&address), &size);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] {
      SOCKET peer = ::accept(listener_, nullptr, nullptr);
      // Closing the listener makes accept fail, which ends the thread when no client ever came.
      if (peer == INVALID_SOCKET) return;
      char buffer[2048];
      std::string head;
      // A request line may arrive in several pieces, so reading goes on until the first CRLF, or
      // until the peer closes or an error occurs.
      for (int n; head.find("\r\n") == std::string::npos && (n = ::recv(peer, buffer, sizeof buffer, 0)) > 0;) {
        head.append(buffer, n);
      }
      // Without a CRLF, find gives npos and substr keeps all that was received.
      requestLine_ = head.substr(0, head.find("\r\n"));
      ::closesocket(peer);
    });
  }
  // The listener is closed before the join, because a thread still waiting in accept would
  // otherwise block it for good. Winsock is shut down after the thread has finished with its
  // sockets.
  ~RequestRecorder() {
    ::closesocket(listener_);
    thread_.join();
    ::WSACleanup();
  }
  std::wstring url() const { return L"http://127.0.0.1:" + std::to_wstring(port_); }
  // After the client is done.
  std::string requestLine() {
    ::closesocket(listener_);
    // The destructor closes the listener again; the invalid value keeps it from closing a handle
    // that has since been reused.
    listener_ = INVALID_SOCKET;
    thread_.join();
    // join throws on a thread that was already joined, so an empty thread is left for the
    // destructor.
    thread_ = std::thread([] {});
    return requestLine_;
  }

 private:
  SOCKET listener_ = INVALID_SOCKET;
  unsigned short port_ = 0;
  std::thread thread_;
  // Written by the thread and read after its join, which is why no lock is needed.
  std::string requestLine_;
};

// Gives every test a fresh control, created through COM as a container would create it.
// Registration runs once for the suite and must succeed first, since the class is looked up in the
// registry.
class Container : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_EQ(regsvr32(false), 0); }
  void SetUp() override {
    ASSERT_EQ(::OleInitialize(nullptr), S_OK);
    ASSERT_EQ(::CoCreateInstance(__uuidof(OMKCtrl), nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, control_.out()),
              S_OK);
  }
  // The control has to go before OleUninitialize. The member's own destructor would run after it,
  // so the reference is released here and the pointer cleared to prevent a second release.
  void TearDown() override {
    if (control_.p != nullptr) control_.p->Release();
    control_.p = nullptr;
    ::OleUninitialize();
  }
  // The returned pointer carries a reference the caller must release, hence the Released wrappers
  // in the tests. A failed query is recorded without ending the test.
  template <class T>
  T *as(REFIID iid) {
    T *out = nullptr;
    EXPECT_EQ(control_->QueryInterface(iid, reinterpret_cast<void **>(&out)), S_OK);
    return out;
  }
  Released<IUnknown> control_;
};

TEST_F(Container, ObjectSafetyAcceptsOnlyTheTwoScriptingOptions) {
  Released<IObjectSafety> safety{as<IObjectSafety>(IID_IObjectSafety)};
  ASSERT_NE(safety.p, nullptr);
  // The mask selects the options to change and enabled gives their new values. Mask 3 covers both
  // scripting options. Mask 5 is 4 + 1: the valid bit does not save it from the unsupported one.
  // An interface the control does not offer fails with E_NOINTERFACE, even with a valid mask.
  const struct {
    IID iid;
    DWORD mask, enabled;
    HRESULT expected;
  } cases[] = {
      {IID_IDispatch, INTERFACESAFE_FOR_UNTRUSTED_CALLER, INTERFACESAFE_FOR_UNTRUSTED_CALLER, S_OK},
      {__uuidof(IOMKCtrl), 3, 3, S_OK},
      {IID_IPersistPropertyBag, INTERFACESAFE_FOR_UNTRUSTED_DATA, INTERFACESAFE_FOR_UNTRUSTED_DATA, S_OK},
      {IID_IDispatch, 4, 4, E_FAIL},
      {IID_IDispatch, 5, 1, E_FAIL},
      {IID_IClassFactory, 1, 1, E_NOINTERFACE},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.mask);
    EXPECT_EQ(safety->SetInterfaceSafetyOptions(c.iid, c.mask, c.enabled), c.expected);
  }
  DWORD supported = 0, enabled = 0;
  ASSERT_EQ(safety->GetInterfaceSafetyOptions(IID_IDispatch, &supported, &enabled), S_OK);
  EXPECT_EQ(supported, 3u);
  // Both options read as enabled for IDispatch, although the accepted call for it above named just
  // the caller option.
  EXPECT_EQ(enabled, 3u);
  EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IClassFactory, &supported, &enabled), E_NOINTERFACE);

  // Rich error information is promised for the control's own interface and not for plain
  // IDispatch.
  Released<ISupportErrorInfo> errors{as<ISupportErrorInfo>(IID_ISupportErrorInfo)};
  EXPECT_EQ(errors->InterfaceSupportsErrorInfo(__uuidof(IOMKCtrl)), S_OK);
  EXPECT_EQ(errors->InterfaceSupportsErrorInfo(IID_IDispatch), S_FALSE);
}

TEST_F(Container, ClassInformationNamesTheControl) {
  Released<IProvideClassInfo2> provider{as<IProvideClassInfo2>(IID_IProvideClassInfo2)};
  Released<ITypeInfo> info;
  ASSERT_EQ(provider->GetClassInfo(reinterpret_cast<ITypeInfo **>(info.out())), S_OK);
  BSTR name = nullptr;
  ASSERT_EQ(info->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(utf8(name), "OMKCtrl");
  ::SysFreeString(name);
  TYPEATTR *type = nullptr;
  ASSERT_EQ(info->GetTypeAttr(&type), S_OK);
  EXPECT_TRUE(IsEqualGUID(type->guid, __uuidof(OMKCtrl)));
  // The attributes belong to the type information and go back through it, while info is still
  // held.
  info->ReleaseTypeAttr(type);
  GUID source;
  EXPECT_EQ(provider->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &source), E_FAIL);  // it fires no events
}

// The URLExtension PARAM is in force before the page's first call: the download's first request
// goes to the server certificate path with that extension.
TEST_F(Container, PropertyBagAppliesUrlExtensionBeforeTheFirstCall) {
  // An absent PARAM and an empty one must both give the bare path. The dot is added when missing
  // and not doubled: "jsp" becomes ".jsp" and ".do" stays as it is.
  const struct {
    std::optional<std::wstring> param;
    std::string path;
  } cases[] = {
      {std::nullopt, "/OMKServerCertificate"},
      {L"jsp", "/OMKServerCertificate.jsp"},
      {L".do", "/OMKServerCertificate.do"},
      {L"", "/OMKServerCertificate"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.path);
    // A new control for each case, so no extension carries over from the case before.
    Released<IUnknown> control;
    ASSERT_EQ(::CoCreateInstance(__uuidof(OMKCtrl), nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, control.out()), S_OK);
    PropertyBag bag;
    if (c.param) bag.texts[L"URLExtension"] = *c.param;
    Released<IPersistPropertyBag> persist;
    ASSERT_EQ(control->QueryInterface(IID_IPersistPropertyBag, persist.out()), S_OK);
    ASSERT_EQ(persist->InitNew(), S_OK);
    ASSERT_EQ(persist->Load(&bag, nullptr), S_OK);

    Released<IOMKCtrl> script;
    ASSERT_EQ(control->QueryInterface(__uuidof(IOMKCtrl), script.out()), S_OK);
    // Must be listening before its address is handed to the control.
    RequestRecorder relay;
    BSTR url = ::SysAllocString(relay.url().c_str());
    BSTR code = ::SysAllocString(L"1234-5678");
    INT result = 0;
    EXPECT_EQ(script->OMKPCDownload(url, &result), S_OK);
    EXPECT_EQ(result, 0);
    // Into the local disk, which never asks for elevation; the hung-up relay fails the download.
    EXPECT_EQ(script->setAuthenticateCodeAndMediaID(code, 1, &result), S_OK);
    // The call itself succeeds with S_OK; the failed download shows in the result parameter.
    EXPECT_NE(result, 0);
    ::SysFreeString(url);
    ::SysFreeString(code);
    // Asked for after the download calls, because requestLine closes the listener and waits for
    // the recording thread.
    EXPECT_EQ(relay.requestLine(), "GET " + c.path + " HTTP/1.1");
  }
}

// Sends the properties from a bag into one control, through a stream into a second and back out
// into another bag. A third control then gets them through a storage. Agreement at the end shows
// that the three forms of persistence carry the same values.
TEST_F(Container, PersistsThePropertyMapThroughAStream) {
  PropertyBag params;
  params.texts[L"URLExtension"] = L"jsp";
  params.texts[L"_cx"] = L"1000";
  params.texts[L"_cy"] = L"2000";
  Released<IPersistPropertyBag> fromBag{as<IPersistPropertyBag>(IID_IPersistPropertyBag)};
  ASSERT_EQ(fromBag->Load(&params, nullptr), S_OK);

  Released<IStream> stream;
  ASSERT_EQ(::CreateStreamOnHGlobal(nullptr, TRUE, reinterpret_cast<IStream **>(stream.out())), S_OK);
  Released<IPersistStreamInit> saving{as<IPersistStreamInit>(IID_IPersistStreamInit)};
  ASSERT_EQ(saving->Save(stream.p, TRUE), S_OK);
  // Save leaves the position behind the written data, so the stream must be rewound before the
  // copy can load it.
  ASSERT_EQ(stream->Seek({}, STREAM_SEEK_SET, nullptr), S_OK);

  Released<IUnknown> copy;
  ASSERT_EQ(::CoCreateInstance(__uuidof(OMKCtrl), nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, copy.out()), S_OK);
  Released<IPersistStreamInit> loading;
  ASSERT_EQ(copy->QueryInterface(IID_IPersistStreamInit, loading.out()), S_OK);
  ASSERT_EQ(loading->Load(stream.p), S_OK);
  Released<IPersistPropertyBag> toBag;
  ASSERT_EQ(copy->QueryInterface(IID_IPersistPropertyBag, toBag.out()), S_OK);
  PropertyBag saved;
  // The last TRUE asks for all properties, including those still at their defaults.
  ASSERT_EQ(toBag->Save(&saved, TRUE, TRUE), S_OK);
  EXPECT_EQ(utf8(saved.texts[L"URLExtension"]), "jsp");
  // The sizes went in as text and come back as VT_UI4 numbers, so they are looked up in the other
  // map.
  EXPECT_EQ(saved.numbers[L"_cx"], 1000u);
  EXPECT_EQ(saved.numbers[L"_cy"], 2000u);

  // A storage keeps the same map in its stream.
  Released<ILockBytes> bytes;
  // Backs the storage with memory, so the test leaves no file behind.
  ASSERT_EQ(::CreateILockBytesOnHGlobal(nullptr, TRUE, reinterpret_cast<ILockBytes **>(bytes.out())), S_OK);
  Released<IStorage> storage;
  ASSERT_EQ(::StgCreateDocfileOnILockBytes(bytes.p, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0,
                                           reinterpret_cast<IStorage **>(storage.out())),
            S_OK);
  Released<IPersistStorage> toStorage{as<IPersistStorage>(IID_IPersistStorage)};
  ASSERT_EQ(toStorage->Save(storage.p, FALSE), S_OK);
  Released<IUnknown> third;
  ASSERT_EQ(::CoCreateInstance(__uuidof(OMKCtrl), nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, third.out()), S_OK);
  Released<IPersistStorage> fromStorage;
  ASSERT_EQ(third->QueryInterface(IID_IPersistStorage, fromStorage.out()), S_OK);
  ASSERT_EQ(fromStorage->Load(storage.p), S_OK);
  Released<IOleObject> sized;
  ASSERT_EQ(third->QueryInterface(IID_IOleObject, sized.out()), S_OK);
  // The size is read through IOleObject this time, which shows that the loaded values reach the
  // control's extent and not just its saved properties.
  SIZEL extent = {};
  ASSERT_EQ(sized->GetExtent(DVASPECT_CONTENT, &extent), S_OK);
  EXPECT_EQ(extent.cx, 1000);
  EXPECT_EQ(extent.cy, 2000);

  // A stream that claims more text than any extension holds is refused.
  Released<IStream> hostile;
  ASSERT_EQ(::CreateStreamOnHGlobal(nullptr, TRUE, reinterpret_cast<IStream **>(hostile.out())), S_OK);
  // The last DWORD claims 0x7FFFFFFF units of text and nothing follows it. The two before it hold
  // the default extent, so they give no reason to refuse.
  const DWORD header[4] = {0x0800, 5080, 5080, 0x7FFFFFFF};
  ASSERT_EQ(hostile->Write(header, sizeof header, nullptr), S_OK);
  ASSERT_EQ(hostile->Seek({}, STREAM_SEEK_SET, nullptr), S_OK);
  EXPECT_EQ(loading->Load(hostile.p), E_FAIL);
}

// Pixels of a 32-bit top-down DIB section selected into a memory device context.
class MemoryCanvas {
 public:
  MemoryCanvas(int width, int height) : width_(width) {
    BITMAPINFO info = {};
    // The negative height puts row 0 at the top, so y grows downwards as in the device context. At
    // 32 bits per pixel, rows need no padding and a pixel lies at y * width + x.
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    dc_ = ::CreateCompatibleDC(nullptr);
    // The pixel memory belongs to the bitmap and goes away with it.
    bitmap_ = ::CreateDIBSection(dc_, &info, DIB_RGB_COLORS, reinterpret_cast<void **>(&pixels_), nullptr, 0);
    // The previous bitmap is kept because the new one must be selected out of the device context
    // before it can be deleted.
    old_ = ::SelectObject(dc_, bitmap_);
    for (int i = 0; i < width * height; ++i) pixels_[i] = kBackground;
  }
  ~MemoryCanvas() {
    ::SelectObject(dc_, old_);
    ::DeleteObject(bitmap_);
    ::DeleteDC(dc_);
  }
  HDC dc() const { return dc_; }
  // GDI may batch its drawing, so it is flushed before the memory is read directly. The mask drops
  // the unused top byte, which drawing may leave at any value.
  DWORD at(int x, int y) const {
    ::GdiFlush();
    return pixels_[y * width_ + x] & 0xFFFFFF;
  }
  // Neither black nor white, so a pixel the control did not touch can be told from its outline and
  // its filling.
  static constexpr DWORD kBackground = 0x3366CC;

 private:
  int width_;
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ old_ = nullptr;
  DWORD *pixels_ = nullptr;
};

// Follows the container's order: set the site, activate, draw, deactivate, detach. The site's
// fields show what the control reported on the way.
TEST_F(Container, ActivatesInPlaceWithoutAWindowAndDrawsItsOutline) {
  const RECT place = {10, 10, 190, 50};
  ContainerSite site(place);
  Released<IOleObject> object{as<IOleObject>(IID_IOleObject)};
  ASSERT_EQ(object->SetClientSite(&site), S_OK);
  SIZEL extent = {};
  ASSERT_EQ(object->GetExtent(DVASPECT_CONTENT, &extent), S_OK);
  // Extents are in hundredths of a millimetre: 5080 is 50.8 mm, or 2 inches. This is the size
  // without any PARAM, and it is independent of the place rectangle.
  EXPECT_EQ(extent.cx, 5080);
  EXPECT_EQ(extent.cy, 5080);
  ASSERT_EQ(object->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, &site, 0, nullptr, &place), S_OK);
  EXPECT_TRUE(site.activatedWindowless);
  EXPECT_GT(site.invalidations, 0);
  Released<IOleInPlaceObjectWindowless> inPlace{as<IOleInPlaceObjectWindowless>(IID_IOleInPlaceObjectWindowless)};
  HWND window = nullptr;
  // A control that is active without a window has no handle to give.
  EXPECT_EQ(inPlace->GetWindow(&window), E_FAIL);

  // The container draws the active control at the place it gave (no bounds).
  MemoryCanvas canvas(200, 60);
  Released<IViewObjectEx> view{as<IViewObjectEx>(IID_IViewObjectEx)};
  ASSERT_EQ(view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, canvas.dc(), nullptr, nullptr, nullptr, 0),
            S_OK);
  const DWORD black = 0x000000, white = 0xFFFFFF;
  // The right and bottom edges of a RECT are exclusive: a place of 10,10 to 190,50 has its last
  // outline pixels at 189 and 49, and 190,50 is background again. White at 12,12 and 187,47 limits
  // the outline to two pixels.
  const struct {
    int x, y;
    DWORD colour;
  } pixels[] = {
      {10, 10, black},  {189, 10, black}, {10, 49, black}, {189, 49, black}, {100, 10, black}, {10, 30, black},
      {12, 12, white},  {187, 47, white},                                                              // filled
      {9, 9, MemoryCanvas::kBackground}, {190, 50, MemoryCanvas::kBackground}, {100, 55, MemoryCanvas::kBackground},
  };
  for (const auto &p : pixels) EXPECT_EQ(canvas.at(p.x, p.y), p.colour) << p.x << "," << p.y;
  // The name is written in the middle: dark pixels above its baseline, none below the outline.
  int text = 0;
  // The scanned area, rows 15 to 29 and columns 15 to 184, lies inside the outline, so any pixel
  // that is not white comes from the text. The exact count depends on the font, so the test sets
  // just a lower bound.
  for (int y = 15; y < 30; ++y) {
    for (int x = 15; x < 185; ++x) text += canvas.at(x, y) != white ? 1 : 0;
  }
  EXPECT_GT(text, 20);

  ASSERT_EQ(inPlace->InPlaceDeactivate(), S_OK);
  EXPECT_TRUE(site.deactivated);
  // The fixture's control outlives this function, while the site is a local object. Without
  // detaching, the control would keep a pointer to a dead site.
  ASSERT_EQ(object->SetClientSite(nullptr), S_OK);
}

using CanUnloadNow = HRESULT(STDAPICALLTYPE *)();

TEST_F(Container, ModuleStaysLoadedWhileAnInstanceLives) {
  // Finds the module that SetUp loaded by creating the control; it adds no reference that would
  // keep the DLL in memory.
  HMODULE module = ::GetModuleHandleW(L"OMKActiveX.dll");
  ASSERT_NE(module, nullptr);
  auto canUnload =
      reinterpret_cast<CanUnloadNow>(reinterpret_cast<void *>(::GetProcAddress(module, "DllCanUnloadNow")));
  ASSERT_NE(canUnload, nullptr);
  EXPECT_EQ(canUnload(), S_FALSE);
  // Releases the fixture's reference early and clears the pointer, so TearDown does not release it
  // again. S_OK afterwards also requires that earlier tests left no instance behind.
  control_.p->Release();
  control_.p = nullptr;
  EXPECT_EQ(canUnload(), S_OK);
}

// An outer object that counts the references its aggregated control passes on.
class Outer final : public IUnknown {
 public:
  // The control's own IUnknown, which manages the control's lifetime apart from the outer count.
  IUnknown *inner = nullptr;
  // Starts with the test's own reference.
  LONG references = 1;
  STDMETHODIMP QueryInterface(REFIID iid, void **out) override {
    if (IsEqualIID(iid, IID_IUnknown)) {
      *out = this;
      AddRef();
      return S_OK;
    }
    // Other interfaces come from the control, yet their references are counted on this object.
    return inner->QueryInterface(iid, out);
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++references; }
  // Only counts: the object is a local of the test and must not delete itself at zero.
  STDMETHODIMP_(ULONG) Release() override { return --references; }
};

TEST_F(Container, AggregatedControlDelegatesToItsOuterObject) {
  Outer outer;
  // Aggregation requires asking for IID_IUnknown. The pointer that comes back is the control's
  // inner IUnknown, which the test must release itself.
  ASSERT_EQ(::CoCreateInstance(__uuidof(OMKCtrl), &outer, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void **>(&outer.inner)),
            S_OK);
  IDispatch *dispatch = nullptr;
  ASSERT_EQ(outer.QueryInterface(IID_IDispatch, reinterpret_cast<void **>(&dispatch)), S_OK);
  EXPECT_EQ(outer.references, 2);  // the interface's reference is the outer object's
  IUnknown *identity = nullptr;
  // COM identity: whichever interface is asked, IUnknown must lead to the outer object. This
  // raises the count from 2 to 3, and the two releases below bring it back to 1.
  ASSERT_EQ(dispatch->QueryInterface(IID_IUnknown, reinterpret_cast<void **>(&identity)), S_OK);
  EXPECT_EQ(identity, static_cast<IUnknown *>(&outer));
  identity->Release();
  dispatch->Release();
  EXPECT_EQ(outer.references, 1);
  // Ends the control while the outer object is still alive; 0 shows that no inner reference was
  // left over.
  EXPECT_EQ(outer.inner->Release(), 0u);
}

}  // namespace
