// The interfaces of KEP binary streams: the persistence interface every stored object implements,
// the input and output streams, the registry of objects that file streams carry, registered
// objects, and the buffer access of memory streams.
#pragma once

#include <cstdint>

#include "kep/core/KEPId.h"
#include "platform/Com.h"

namespace KEP {
class String;
}

struct IBinInStream;
struct IBinOutStream;

// An object that can be written to and read from a binary stream.
struct IPersistObject : IUnknown {
  // {4F631E17-CB46-4CD8-830C-D68464A1AD12}
  static constexpr IID kIid{0x4F631E17, 0xCB46, 0x4CD8, {0x83, 0x0C, 0xD6, 0x84, 0x64, 0xA1, 0xAD, 0x12}};

  // Reads the object's data from the stream.
  virtual HRESULT Load(IBinInStream* in) = 0;
  // Writes the object's data to the stream.
  virtual HRESULT Save(IBinOutStream* out) = 0;
  // The class id under which the object factory creates an object of the same class from a
  // stream; S_OK.
  virtual HRESULT GetClassId(KEPId* id) = 0;

 protected:
  ~IPersistObject() = default;
};

// A stored object that also has an id in an object registry.
struct IRegisteredObject : IPersistObject {
  // {399AEEE4-F190-4D05-AFDE-12D09223D14B}
  static constexpr IID kIid{0x399AEEE4, 0xF190, 0x4D05, {0xAF, 0xDE, 0x12, 0xD0, 0x92, 0x23, 0xD1, 0x4B}};

  virtual HRESULT GetRegistryId(std::uint32_t* id) = 0;

 protected:
  ~IRegisteredObject() = default;
};

// Objects held under 32-bit ids, carried by file streams for registered objects.
struct IObjectMap : IUnknown {
  // {5E4C4366-6927-4FF8-93F9-1E8F38B3DDB9}
  static constexpr IID kIid{0x5E4C4366, 0x6927, 0x4FF8, {0x93, 0xF9, 0x1E, 0x8F, 0x38, 0xB3, 0xDD, 0xB9}};

  // Holds the object under the id; E_FAIL (the old object stays) when the id is present.
  virtual HRESULT Register(std::uint32_t id, IUnknown* object) = 0;
  // The object under the id, AddRef'd; E_FAIL and null when absent, E_POINTER for a null out.
  virtual HRESULT Lookup(std::uint32_t id, IUnknown** object) = 0;
  // Releases every object and empties the map.
  virtual HRESULT Clear() = 0;

 protected:
  ~IObjectMap() = default;
};

// Reads the binary stream layout. "Status" results are S_OK while no error flag is set and E_FAIL
// once one is; every read after an error answers E_FAIL and leaves its output 0, empty or null.
struct IBinInStream : IUnknown {
  // {C76F27C1-A8D1-4793-B3A4-FF0B8F6B15D5}
  static constexpr IID kIid{0xC76F27C1, 0xA8D1, 0x4793, {0xB3, 0xA4, 0xFF, 0x0B, 0x8F, 0x6B, 0x15, 0xD5}};

  virtual HRESULT GetStatus() = 0;
  // The read position (low 32 bits); -1 after an error.
  virtual HRESULT Tell(std::int32_t* position) = 0;
  // Forgets the objects read so far, clears the error flags and moves to offset 0; the header is
  // not read again and the class table is kept.
  virtual HRESULT Rewind() = 0;
  virtual HRESULT ReadByte(std::int8_t* value) = 0;
  virtual HRESULT ReadShort(std::int16_t* value) = 0;
  virtual HRESULT ReadLong(std::int32_t* value) = 0;
  virtual HRESULT ReadInt64(std::int64_t* value) = 0;
  virtual HRESULT ReadFloat(float* value) = 0;
  virtual HRESULT ReadDouble(double* value) = 0;
  // `count` raw bytes; on a short read the buffer is left as it was.
  virtual HRESULT ReadBytes(void* buffer, std::uint32_t count) = 0;
  // A dynamic id; E_FAIL (and 0) for a class-table index the stream does not hold.
  virtual HRESULT ReadDynamicId(std::uint16_t* id) = 0;
  // A KEPId; E_FAIL (and 0) for a class-table index the stream does not hold.
  virtual HRESULT ReadKEPId(KEPId* id) = 0;
  // A null or new-object record: S_OK with the object or null; 0x80048209 when its class cannot
  // be created (the record is skipped); E_FAIL for anything else.
  virtual HRESULT ReadObject(IPersistObject** object) = 0;
  // ReadObject, then the object's interface `riid`.
  virtual HRESULT ReadObjectAs(REFIID riid, void** object) = 0;
  // A null, new-object or reference record; a reference to an object not read yet reads that
  // object's record where the directory places it.
  virtual HRESULT ReadObjectRef(IPersistObject** object) = 0;
  virtual HRESULT ReadObjectRefAs(REFIID riid, void** object) = 0;
  // A string record; E_FAIL and the empty string when it is malformed.
  virtual HRESULT ReadString(KEP::String* text) = 0;
  // A registry id and an object, which is registered under that id.
  virtual HRESULT ReadRegisteredObject(REFIID riid, void** object) = 0;
  // A registry id, looked up in the object registry.
  virtual HRESULT ReadObjectById(REFIID riid, void** object) = 0;
  virtual HRESULT GetVersion(std::uint32_t* version) = 0;
  // The registry the stream was created with, not AddRef'd; null for none.
  virtual IObjectMap* GetObjectRegistry() = 0;

 protected:
  ~IBinInStream() = default;
};

// Writes the binary stream layout. "Status" results are S_OK while no error flag is set.
struct IBinOutStream : IUnknown {
  // {9216C28A-F5FC-4787-BB54-2B442E7436A2}
  static constexpr IID kIid{0x9216C28A, 0xF5FC, 0x4787, {0xBB, 0x54, 0x2B, 0x44, 0x2E, 0x74, 0x36, 0xA2}};

  virtual HRESULT GetStatus() = 0;
  virtual HRESULT Tell(std::int32_t* position) = 0;
  virtual HRESULT Seek(std::uint32_t offset) = 0;
  // Restarts the stream at offset 0 with a fresh header, keeping its class table.
  virtual HRESULT Rewind() = 0;
  virtual HRESULT WriteByte(std::int8_t value) = 0;
  virtual HRESULT WriteShort(std::int16_t value) = 0;
  virtual HRESULT WriteLong(std::int32_t value) = 0;
  virtual HRESULT WriteInt64(std::int64_t value) = 0;
  virtual HRESULT WriteFloat(float value) = 0;
  virtual HRESULT WriteDouble(double value) = 0;
  virtual HRESULT WriteBytes(const void* data, std::uint32_t count) = 0;
  virtual HRESULT WriteDynamicId(std::uint16_t id) = 0;
  virtual HRESULT WriteKEPId(KEPId id) = 0;
  // A null or new-object record; the object's Save result, or E_FAIL when it has no class id.
  virtual HRESULT WriteObject(IPersistObject* object) = 0;
  // A null record, a reference to an object written by an earlier WriteObjectRef, or a
  // new-object record; S_OK.
  virtual HRESULT WriteObjectRef(IPersistObject* object) = 0;
  // WriteObject of the object's IPersistObject; an object without one is written as null.
  virtual HRESULT WritePersist(IUnknown* object) = 0;
  virtual HRESULT WritePersistRef(IUnknown* object) = 0;
  virtual HRESULT WriteString(const KEP::String& text) = 0;
  // The object's registry id and then the object; E_FAIL and nothing written without
  // IRegisteredObject.
  virtual HRESULT WriteRegisteredObject(IUnknown* object) = 0;
  // The object's registry id (0xFFFFFFFF for null); E_FAIL and nothing written without
  // IRegisteredObject.
  virtual HRESULT WriteObjectId(IUnknown* object) = 0;

 protected:
  ~IBinOutStream() = default;
};

// The bytes of a memory stream.
struct IBinStreamBuffer : IUnknown {
  // {968ED14D-79A4-46AC-B4FE-38DFDD561745}
  static constexpr IID kIid{0x968ED14D, 0x79A4, 0x46AC, {0xB4, 0xFE, 0x38, 0xDF, 0xDD, 0x56, 0x17, 0x45}};

  // The first byte of the memory and the stream's position (read position of an input stream,
  // write position of an output stream). The memory stays owned by the stream and valid while it
  // lives; a growable buffer is frozen by this call, so later writes fail.
  virtual HRESULT GetBuffer(std::uint8_t** data, std::int32_t* length) = 0;

 protected:
  ~IBinStreamBuffer() = default;
};
