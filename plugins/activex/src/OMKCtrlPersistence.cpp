// The property map (_cx, _cy, URLExtension) through a stream, a storage (its "Contents" stream) and
// a property bag (the OBJECT element's PARAMs). URLExtension is applied through its write
// operation, exactly as a page's assignment would.
//
// Stream layout, little-endian: a 4-byte format version, the extent's width and height (4 bytes
// each, HIMETRIC), the extension's length in UTF-16 units (4 bytes), then those units.
#include "OMKCtrl.h"

namespace omkax {
namespace {

// Written as the first field of each stream and compared for equality on reading, so changing it
// makes streams saved earlier unreadable.
constexpr DWORD kStreamVersion = 0x0800;
constexpr DWORD kLongestExtension = 1024;  // far beyond any file extension; bounds a hostile stream
constexpr const wchar_t *kContents = L"Contents";

// A stream may report success and still deliver fewer bytes than asked for, at its end for
// example. Treating that as a fault keeps half-filled buffers from being used.
HRESULT readExactly(IStream *stream, void *into, ULONG size) {
  ULONG got = 0;
  const HRESULT hr = stream->Read(into, size, &got);
  if (FAILED(hr)) return hr;
  return got == size ? S_OK : STG_E_READFAULT;
}

// The same rule for writing: a short write counts as a failure even when the stream itself reports
// success.
HRESULT writeAll(IStream *stream, const void *from, ULONG size) {
  ULONG put = 0;
  const HRESULT hr = stream->Write(from, size, &put);
  if (FAILED(hr)) return hr;
  return put == size ? S_OK : STG_E_WRITEFAULT;
}

}  // namespace

STDMETHODIMP COMKCtrl::GetClassID(CLSID *clsid) {
  if (clsid == nullptr) return E_POINTER;
  *clsid = __uuidof(OMKCtrl);
  return S_OK;
}

STDMETHODIMP COMKCtrl::IsDirty() { return dirty_ ? S_OK : S_FALSE; }

STDMETHODIMP COMKCtrl::InitNew() { return S_OK; }

// The fixed header is read first because its last field gives the length of the text that follows.
// A short, foreign or overlong stream is refused before any field of the control changes.
HRESULT COMKCtrl::readStream(IStream *stream) {
  DWORD header[4] = {};
  if (HRESULT hr = readExactly(stream, header, sizeof header); FAILED(hr)) return hr;
  // The length is checked before it sizes the buffer. At the limit of 1024 units the next read
  // takes 2048 bytes.
  if (header[0] != kStreamVersion || header[3] > kLongestExtension) return E_FAIL;
  std::wstring extension(header[3], L'\0');
  if (HRESULT hr = readExactly(stream, extension.data(), header[3] * sizeof(wchar_t)); FAILED(hr)) return hr;
  extent_ = {static_cast<LONG>(header[1]), static_cast<LONG>(header[2])};
  Bstr text(extension);
  // A null BSTR is a valid empty string, so it means a failed allocation only when there was text
  // to copy.
  if (!extension.empty() && text.get() == nullptr) return E_OUTOFMEMORY;
  put_URLExtension(text.get());
  // This has to come after put_URLExtension, which marks the control dirty for a non-empty value.
  // A control just loaded matches its stream and needs no saving.
  dirty_ = false;
  return S_OK;
}

// The header and the order of the fields must match what readStream expects. The extent passes
// through DWORD as a bit pattern, so even a negative size would come back unchanged.
HRESULT COMKCtrl::writeStream(IStream *stream) {
  const DWORD header[4] = {kStreamVersion, static_cast<DWORD>(extent_.cx), static_cast<DWORD>(extent_.cy),
                           static_cast<DWORD>(urlExtension_.size())};
  if (HRESULT hr = writeAll(stream, header, sizeof header); FAILED(hr)) return hr;
  return writeAll(stream, urlExtension_.data(), static_cast<ULONG>(urlExtension_.size() * sizeof(wchar_t)));
}

STDMETHODIMP COMKCtrl::Load(LPSTREAM stream) {
  if (stream == nullptr) return E_POINTER;
  // Building the text can throw, and no C++ exception may cross a COM boundary, so it becomes an
  // HRESULT here.
  try {
    return readStream(stream);
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

STDMETHODIMP COMKCtrl::Save(LPSTREAM stream, BOOL clearDirty) {
  if (stream == nullptr) return E_POINTER;
  const HRESULT hr = writeStream(stream);
  // The flag is cleared only when the write succeeded and the caller asked for it, so a copy can
  // be saved while the control still counts as changed.
  if (SUCCEEDED(hr) && clearDirty) dirty_ = false;
  return hr;
}

STDMETHODIMP COMKCtrl::GetSizeMax(ULARGE_INTEGER *size) {
  if (size == nullptr) return E_POINTER;
  // This is the exact size writeStream produces: four DWORDs plus two bytes per unit. A
  // three-letter extension gives 16 + 6 = 22 bytes.
  size->QuadPart = 4 * sizeof(DWORD) + urlExtension_.size() * sizeof(wchar_t);
  return S_OK;
}

STDMETHODIMP COMKCtrl::InitNew(IStorage *storage) {
  if (storage == nullptr) return E_POINTER;
  storage_ = ComPtr<IStorage>(storage);
  return S_OK;
}

STDMETHODIMP COMKCtrl::Load(IStorage *storage) {
  if (storage == nullptr) return E_POINTER;
  ComPtr<IStream> stream;
  // The stream is opened before the storage is kept, so a storage without it fails and leaves the
  // one held before in place.
  if (HRESULT hr = storage->OpenStream(kContents, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, stream.put());
      FAILED(hr)) {
    return hr;
  }
  storage_ = ComPtr<IStorage>(storage);
  return Load(stream.get());
}

STDMETHODIMP COMKCtrl::Save(IStorage *storage, BOOL) {
  if (storage == nullptr) return E_POINTER;
  ComPtr<IStream> stream;
  // STGM_CREATE replaces a stream of the same name, so saving again into the same storage leaves
  // nothing of the old contents behind.
  if (HRESULT hr = storage->CreateStream(kContents, STGM_WRITE | STGM_SHARE_EXCLUSIVE | STGM_CREATE, 0, 0,
                                         stream.put());
      FAILED(hr)) {
    return hr;
  }
  return Save(stream.get(), TRUE);
}

STDMETHODIMP COMKCtrl::SaveCompleted(IStorage *storage) {
  // A null storage means that the control keeps the one it has. Another one replaces it, as after
  // a save under a new name.
  if (storage != nullptr) storage_ = ComPtr<IStorage>(storage);
  return S_OK;
}

STDMETHODIMP COMKCtrl::HandsOffStorage() {
  // The container needs every reference to its storage dropped here, and hands one back through
  // SaveCompleted.
  storage_.reset();
  return S_OK;
}

STDMETHODIMP COMKCtrl::Load(IPropertyBag *bag, IErrorLog *log) {
  if (bag == nullptr) return E_POINTER;
  // A property the bag lacks keeps its value; one it holds in another form is converted.
  const auto read = [&](const wchar_t *name, VARTYPE type, Variant &value) {
    if (FAILED(bag->Read(name, value.get(), log))) return false;
    // The conversion is done in place, so a PARAM given as the text "5080" becomes the number
    // 5080. Text that is no number counts as missing, and the property keeps its value.
    return SUCCEEDED(::VariantChangeType(value.get(), value.get(), 0, type));
  };
  Variant cx, cy, extension;
  if (read(L"_cx", VT_UI4, cx)) extent_.cx = static_cast<LONG>(V_UI4(cx.get()));
  if (read(L"_cy", VT_UI4, cy)) extent_.cy = static_cast<LONG>(V_UI4(cy.get()));
  if (read(L"URLExtension", VT_BSTR, extension)) put_URLExtension(V_BSTR(extension.get()));
  // As in readStream, the flag is cleared last because put_URLExtension may have set it.
  dirty_ = false;
  return S_OK;
}

STDMETHODIMP COMKCtrl::Save(IPropertyBag *bag, BOOL clearDirty, BOOL) {
  if (bag == nullptr) return E_POINTER;
  // One raw VARIANT serves for all three writes and is never cleared: it holds plain numbers or a
  // string that belongs to the Bstr below, which lives until its write returns.
  VARIANT value;
  V_VT(&value) = VT_UI4;
  V_UI4(&value) = static_cast<ULONG>(extent_.cx);
  if (HRESULT hr = bag->Write(L"_cx", &value); FAILED(hr)) return hr;
  V_UI4(&value) = static_cast<ULONG>(extent_.cy);
  if (HRESULT hr = bag->Write(L"_cy", &value); FAILED(hr)) return hr;
  // An empty extension is left out of the bag, and Load then keeps the value the control already
  // has.
  if (!urlExtension_.empty()) {
    Bstr text(urlExtension_);
    V_VT(&value) = VT_BSTR;
    V_BSTR(&value) = text.get();
    if (HRESULT hr = bag->Write(L"URLExtension", &value); FAILED(hr)) return hr;
  }
  if (clearDirty) dirty_ = false;
  return S_OK;
}

}  // namespace omkax
