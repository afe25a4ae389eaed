// IDataObject: the shape of the clipboard and drag-and-drop data interface, for components that
// carry it as a base without offering any data through it. The clipboard and drag-and-drop of the
// program go through Qt's mime data; nothing here transfers data.
#pragma once

#include "platform/Com.h"

// The records the operations name. No operation here reads or writes them, so they stay
// incomplete types.
struct FORMATETC;
struct STGMEDIUM;
struct IAdviseSink;
struct IEnumFORMATETC;
struct IEnumSTATDATA;

// The nine data operations after the IUnknown operations, in their interface order.
struct IDataObject : IUnknown {
  // {0000010E-0000-0000-C000-000000000046}
  static constexpr IID kIid{0x0000010E, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

  virtual HRESULT GetData(FORMATETC* format, STGMEDIUM* medium) = 0;
  virtual HRESULT GetDataHere(FORMATETC* format, STGMEDIUM* medium) = 0;
  virtual HRESULT QueryGetData(FORMATETC* format) = 0;
  virtual HRESULT GetCanonicalFormatEtc(FORMATETC* format, FORMATETC* canonical) = 0;
  virtual HRESULT SetData(FORMATETC* format, STGMEDIUM* medium, BOOL release) = 0;
  virtual HRESULT EnumFormatEtc(DWORD direction, IEnumFORMATETC** out) = 0;
  virtual HRESULT DAdvise(FORMATETC* format, DWORD flags, IAdviseSink* sink, DWORD* connection) = 0;
  virtual HRESULT DUnadvise(DWORD connection) = 0;
  virtual HRESULT EnumDAdvise(IEnumSTATDATA** out) = 0;

 protected:
  ~IDataObject() = default;
};

namespace rw {

// An IDataObject whose nine operations all answer E_NOTIMPL and touch none of their arguments.
// The IUnknown operations are the deriving component's.
struct NotImplementedDataObject : IDataObject {
  HRESULT GetData(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  HRESULT GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  HRESULT QueryGetData(FORMATETC*) override { return E_NOTIMPL; }
  HRESULT GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) override { return E_NOTIMPL; }
  HRESULT SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
  HRESULT EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
  HRESULT DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return E_NOTIMPL; }
  HRESULT DUnadvise(DWORD) override { return E_NOTIMPL; }
  HRESULT EnumDAdvise(IEnumSTATDATA**) override { return E_NOTIMPL; }

 protected:
  ~NotImplementedDataObject() = default;
};

}  // namespace rw
