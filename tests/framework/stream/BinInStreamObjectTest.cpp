// Objects read back from streams: creation by class id, references, skipped classes, the worked
// example, hostile object graphs and the stream class objects.
#include <gtest/gtest.h>

#include "framework/stream/StreamClasses.h"
#include "framework/stream/StreamExercise.h"
#include "framework/stream/TestPersistClasses.h"
#include "kep/framework/FrameworkTestSupport.h"
#include "framework/stream/StreamTestSupport.h"
#include "kep/core/KEPX.h"

namespace {

using rw::ComObject;
using rw::ComPtr;
using rw::GetterAddRefs;
using rw::test::ByteBuilder;
using rw::test::Bytes;
using rw::test::ContainerObject;
using rw::test::FailingObject;
using rw::test::LeafObject;
using rw::test::LeafValueOf;
using rw::test::MakeLeaf;
using rw::test::MemWriter;
using rw::test::OpenIn;

// Registered at namespace scope, so these three class ids have class objects before any test runs;
// the skipping test shows that an id with no class object reads back as
// KEP_E_UNABLE_TO_CREATE_STREAMED_OBJECT.
RegisterClassObject<KEPPersistClass<LeafObject>> sLeafClass;
RegisterClassObject<KEPPersistClass<ContainerObject>> sContainerClass;
RegisterClassObject<KEPPersistClass<FailingObject>> sFailingClass;

using BinInStreamObjectTest = rwtest::FrameworkTest;

// No type check is done: callers must pass only objects read from container records, as the one
// use below does.
ContainerObject* AsContainer(IPersistObject* object) { return static_cast<ContainerObject*>(object); }

// Reads the whole file byte by byte from the streams folder of the test data; a missing file gives
// an empty vector, and the EXPECT below fails the test without stopping it.
Bytes Seed(const char* name) {
  std::FILE* file = std::fopen((std::string(RW_TEST_DATA_DIR "/streams/") + name).c_str(), "rb");
  Bytes bytes;
  if (file != nullptr) {
    // fgetc returns an int so that EOF stays distinct from the byte 0xFF; the value is narrowed
    // only after that check.
    for (int c; (c = std::fgetc(file)) != EOF;) bytes.push_back(static_cast<std::uint8_t>(c));
    std::fclose(file);
  }
  // A missing or empty seed would make the cases that read it pass without testing anything.
  EXPECT_FALSE(bytes.empty()) << "the seed " << name << " is missing or empty";
  return bytes;
}

TEST_F(BinInStreamObjectTest, WorkedExampleByteForByte) {
  MemWriter out;
  out->WriteLong(7);
  EXPECT_EQ(out->WriteObject(MakeLeaf(5).get()), S_OK);
  const Bytes bytes = out.Finish();
  // Layout traced: the 16-byte header, the long 7 at 16, and the leaf record at 20 (record word
  // for index 0, class id, value 5, check word 24, the record's offset plus 4). The directory
  // follows at 36 = 16 + 4 + 16, as header(0, 36) states, and its one entry gives offset 20 and
  // name index 0 for "Default".
  const Bytes expected = ByteBuilder()
                             .header(0, 36)
                             .u32(7)
                             .u32(0x80000001u)
                             .u32(LeafObject::kClassId)
                             .u32(5)
                             .u32(24)
                             .u32(1)
                             .count(1)
                             .u32(1)
                             .u32(20)
                             .u32(12)
                             .u32(0)
                             .count(1)
                             .narrow("Default")
                             .bytes();
  // The size is checked first, so a change in length fails with one clear message before the
  // byte-by-byte comparison.
  ASSERT_EQ(bytes.size(), 83u);
  EXPECT_EQ(bytes, expected);

  ComPtr<IBinInStream> in = OpenIn(bytes);
  ASSERT_TRUE(in);
  std::int32_t value = 0;
  ComPtr<IPersistObject> object;
  // The stream is read in the order it was written: the long 7 first, then the record.
  EXPECT_EQ(in->ReadLong(&value), S_OK);
  EXPECT_EQ(in->ReadObject(GetterAddRefs(object)), S_OK);
  ASSERT_TRUE(object);
  EXPECT_EQ(LeafValueOf(object.get()), 5);
}

TEST_F(BinInStreamObjectTest, ContainersKeepSharedChildrenShared) {
  ComPtr<ComObject<ContainerObject>> container = ComObject<ContainerObject>::Create();
  ComPtr<IPersistObject> shared(MakeLeaf(2).get());
  // Child 3 is null, which the writer stores as a null record; the checks below use only children
  // 0 to 2.
  container->children = {ComPtr<IPersistObject>(MakeLeaf(1).get()), shared, shared, nullptr};
  MemWriter out;
  EXPECT_EQ(out->WriteObject(container.get()), S_OK);
  const Bytes bytes = out.Finish();

  // The stored seed is read as well, which ties the reader to a fixed byte layout and not only to
  // what the writer produces now.
  for (const Bytes& stream : {bytes, Seed("valid-container.bin")}) {
    ComPtr<IBinInStream> in = OpenIn(stream);
    ASSERT_TRUE(in);
    ComPtr<IPersistObject> read;
    ASSERT_EQ(in->ReadObject(GetterAddRefs(read)), S_OK);
    ContainerObject* copy = AsContainer(read.get());
    // Asserted before indexing, so a short child list stops the test instead of reading out of
    // range.
    ASSERT_GE(copy->children.size(), 3u);
    // Pointers are compared: both records of the shared leaf must come back as one object, and the
    // first leaf as a different one.
    EXPECT_EQ(copy->children[1], copy->children[2]);
    EXPECT_NE(copy->children[0], copy->children[1]);
  }
}

TEST_F(BinInStreamObjectTest, ReferencesAndRecordWords) {
  auto leaf = MakeLeaf(4);
  MemWriter out;
  // The second call for the same object writes only a reference word, not a second record.
  out->WriteObjectRef(leaf.get());
  out->WriteObjectRef(leaf.get());
  const Bytes bytes = out.Finish();
  {
    ComPtr<IBinInStream> in = OpenIn(bytes);
    ComPtr<IPersistObject> first, second;
    EXPECT_EQ(in->ReadObjectRef(GetterAddRefs(first)), S_OK);
    EXPECT_EQ(in->ReadObjectRef(GetterAddRefs(second)), S_OK);
    // Both reads resolve to the same object, the second through the reference word.
    EXPECT_EQ(first, second);
  }
  {
    // ReadObject does not take reference words.
    ComPtr<IBinInStream> in = OpenIn(bytes);
    ComPtr<IPersistObject> first, second;
    EXPECT_EQ(in->ReadObject(GetterAddRefs(first)), S_OK);
    // The second word is a reference word, so ReadObject fails and leaves the pointer null.
    EXPECT_EQ(in->ReadObject(GetterAddRefs(second)), E_FAIL);
    EXPECT_FALSE(second);
  }
  {
    // A reference to an object later in the stream is read where the directory places it.
    const Bytes forward = ByteBuilder()
                              .header(0, 16 + 4 + 16)
                              .u32(2)  // a reference to index 1
                              .u32(0x80000002u).u32(LeafObject::kClassId).u32(8).u32(24)
                              .u32(1).count(2)
                              .u32(1).u32(0xFFFF).u32(12).u32(0xFFFFFFFFu)
                              .u32(1).u32(20).u32(12).u32(0xFFFFFFFFu)
                              .count(0)
                              .bytes();
    // Trace: word 2 names index 1, whose directory entry gives offset 20, so the reader reads leaf
    // 8 there and then returns to 20, just past the word at 16. Entry 0 at 0xFFFF lies past the
    // end; opening accepts it, and this read does not use it.
    ComPtr<IBinInStream> in = OpenIn(forward);
    ASSERT_TRUE(in);
    ComPtr<IPersistObject> read;
    EXPECT_EQ(in->ReadObjectRef(GetterAddRefs(read)), S_OK);
    ASSERT_TRUE(read);
    EXPECT_EQ(LeafValueOf(read.get()), 8);
    std::int32_t position = 0;
    in->Tell(&position);
    EXPECT_EQ(position, 20);  // back behind the reference word
  }
}

TEST_F(BinInStreamObjectTest, ObjectsOfClassesThatCannotBeCreatedAreSkipped) {
  auto unknown = MakeLeaf(1, 0x80FF0099u);  // no class object for this id
  ComPtr<ComObject<FailingObject>> failing = ComObject<FailingObject>::Create();
  MemWriter out;
  // Written in order: a record for the unknown id, 77, a record for the failing class, 78, then
  // reference words to both, then a leaf record.
  out->WriteObjectRef(unknown.get());
  out->WriteLong(77);
  out->WriteObjectRef(failing.get());
  out->WriteLong(78);
  out->WriteObjectRef(unknown.get());
  out->WriteObjectRef(failing.get());
  out->WriteObject(MakeLeaf(3).get());
  const Bytes bytes = out.Finish();

  ComPtr<IBinInStream> in = OpenIn(bytes);
  ASSERT_TRUE(in);
  ComPtr<IPersistObject> object;
  std::int32_t value = 0;
  // A failed read still leaves the stream usable: the longs 77 and 78 read correctly, so the
  // reader passes over each uncreatable record to the next word.
  EXPECT_EQ(in->ReadObjectRef(GetterAddRefs(object)), KEP_E_UNABLE_TO_CREATE_STREAMED_OBJECT);
  EXPECT_EQ(in->ReadLong(&value), S_OK);
  EXPECT_EQ(value, 77);
  EXPECT_EQ(in->ReadObjectRef(GetterAddRefs(object)), KEP_E_UNABLE_TO_CREATE_STREAMED_OBJECT);
  EXPECT_EQ(in->ReadLong(&value), S_OK);
  EXPECT_EQ(value, 78);
  // The later reference words to the two objects that could not be created fail the same way
  // instead of giving null.
  EXPECT_EQ(in->ReadObjectRef(GetterAddRefs(object)), KEP_E_UNABLE_TO_CREATE_STREAMED_OBJECT);
  EXPECT_EQ(in->ReadObjectRef(GetterAddRefs(object)), KEP_E_UNABLE_TO_CREATE_STREAMED_OBJECT);
  EXPECT_EQ(in->ReadObject(GetterAddRefs(object)), S_OK);
  EXPECT_EQ(LeafValueOf(object.get()), 3);

  // The failing class has a category name ("Default"), which is marked as failed.
  auto* impl = static_cast<KEPCore::BinInStreamImpl*>(in.get());
  // One name, marked failed; two records skipped; and entry 0, the unknown id's record, has no
  // name, shown by nameIndex -1.
  ASSERT_EQ(impl->Directory().names.size(), 1u);
  EXPECT_TRUE(impl->Directory().names[0].failed);
  EXPECT_EQ(impl->Directory().skipped, 2u);
  EXPECT_EQ(impl->Directory().entries[0].nameIndex, -1);
}

TEST_F(BinInStreamObjectTest, StreamsTakenBeforeTheirEndHaveNoDirectory) {
  ComPtr<IBinOutStream> out;
  ASSERT_EQ(KEPCore::CreateOutStreamInMemory(0, GetterAddRefs(out)), S_OK);
  auto leaf = MakeLeaf(6);
  out->WriteObjectRef(leaf.get());
  out->WriteObjectRef(leaf.get());
  out->WriteObject(MakeLeaf(1, 0x80FF0099u).get());
  std::uint8_t* data = nullptr;
  std::int32_t length = 0;
  // The buffer is taken straight after the writes, and these bytes end without a directory, which
  // the checks below depend on.
  out.As<IBinStreamBuffer>()->GetBuffer(&data, &length);
  const Bytes bytes(data, data + length);

  ComPtr<IBinInStream> in = OpenIn(bytes);
  ASSERT_TRUE(in);
  ComPtr<IPersistObject> first, second, unknown;
  EXPECT_EQ(in->ReadObjectRef(GetterAddRefs(first)), S_OK);
  EXPECT_EQ(in->ReadObjectRef(GetterAddRefs(second)), S_OK);
  // The reference word resolves to the object already read, which needs no directory.
  EXPECT_EQ(first, second);
  // Without a directory there is no size to skip by: the stream stops.
  EXPECT_EQ(in->ReadObject(GetterAddRefs(unknown)), KEP_E_UNABLE_TO_CREATE_STREAMED_OBJECT);
  EXPECT_EQ(in->GetStatus(), E_FAIL);
}

TEST_F(BinInStreamObjectTest, HostileObjectGraphsFail) {
  // Here the record sits at 16, so a matching check word would be 20 (its offset plus 4); 99 is
  // not.
  const Bytes badCheck = ByteBuilder().header().u32(0x80000001u).u32(LeafObject::kClassId).u32(5).u32(99).bytes();
  // Reference word 5 names index 4, and the stream has no directory at all.
  const Bytes referenceToNothing = ByteBuilder().header().u32(5).bytes();
  struct Case {
    const char* name;
    Bytes bytes;
  };
  const std::vector<Case> cases = {
      {"self-reference", Seed("hostile-self-reference.bin")},
      {"cycle", Seed("hostile-cycle.bin")},
      {"deep nesting", Seed("hostile-deep-nesting.bin")},
      {"entry past the end", Seed("hostile-entry-past-end.bin")},
      {"check word mismatch", badCheck},
      {"reference beyond the directory", referenceToNothing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Seed records only a non-fatal failure for an empty file; this stops the test at that case.
    ASSERT_FALSE(c.bytes.empty());
    ComPtr<IBinInStream> in = OpenIn(c.bytes);
    ASSERT_TRUE(in);
    ComPtr<IPersistObject> object;
    // Each hostile graph must give E_FAIL, a null object and a stopped stream.
    EXPECT_EQ(in->ReadObjectRef(GetterAddRefs(object)), E_FAIL);
    EXPECT_FALSE(object);
    EXPECT_EQ(in->GetStatus(), E_FAIL);
  }
}

TEST_F(BinInStreamObjectTest, RegistryReads) {
  // The words are 0xFFFFFFFF for the registered read, 0xFFFFFFFF for the first id read, then id 4.
  const Bytes bytes = ByteBuilder().header().u32(0xFFFFFFFFu).u32(0xFFFFFFFFu).u32(4).bytes();
  ComPtr<IBinInStream> in = OpenIn(bytes);
  ComPtr<IUnknown> object;
  EXPECT_EQ(in->ReadRegisteredObject(IID_IUnknown, GetterAddRefs(object)), S_OK);
  // 0xFFFFFFFF reads as S_OK with a null object, the word that WriteObjectId(nullptr) writes.
  EXPECT_FALSE(object);
  EXPECT_EQ(in->ReadObjectById(IID_IUnknown, GetterAddRefs(object)), S_OK);
  EXPECT_FALSE(object);
  EXPECT_EQ(in->ReadObjectById(IID_IUnknown, GetterAddRefs(object)), E_FAIL);  // memory streams carry no registry
  EXPECT_EQ(in->GetObjectRegistry(), nullptr);
}

TEST_F(BinInStreamObjectTest, StreamClassObjects) {
  IBinInStreamClass* inClass = BinInStreamClassAccessor::Get();
  IBinOutStreamClass* outClass = BinOutStreamClassAccessor::Get();
  ASSERT_NE(inClass, nullptr);
  ASSERT_NE(outClass, nullptr);
  KEPId id = 0;
  inClass->GetClassId(&id);
  EXPECT_EQ(id, 0x80000008u);
  ComPtr<KEP::IOVAString> name;
  inClass->GetName(GetterAddRefs(name));
  EXPECT_EQ(KEP::String(name.get()).View(), u"BinInStreamClass");
  ComPtr<IKEPClassObject> notAnswered;
  // The in-stream class object does not answer the class-object interface.
  EXPECT_EQ(inClass->QueryInterface(IKEPClassObject::kIid, GetterAddRefs(notAnswered)), E_NOINTERFACE);

  ComPtr<IBinOutStream> out;
  ASSERT_EQ(outClass->CreateInMemory(64, GetterAddRefs(out)), S_OK);
  out->WriteLong(3);
  std::uint8_t* data = nullptr;
  std::int32_t length = 0;
  out.As<IBinStreamBuffer>()->GetBuffer(&data, &length);
  ComPtr<IBinInStream> in;
  // A stream written through the out class is read back through the in class over the same memory.
  ASSERT_EQ(inClass->CreateOnMemory(data, static_cast<std::uint32_t>(length), GetterAddRefs(in)), S_OK);
  std::int32_t value = 0;
  EXPECT_EQ(in->ReadLong(&value), S_OK);
  EXPECT_EQ(value, 3);
  // Null storage arguments fail with E_POINTER and clear the out pointer, which held the memory
  // stream until now.
  EXPECT_EQ(inClass->CreateOnStorageElement(nullptr, nullptr, KEP::String(), GetterAddRefs(in)), E_POINTER);
  EXPECT_FALSE(in);
  EXPECT_EQ(outClass->CreateOnStorageElement(nullptr, KEP::String(), GetterAddRefs(out)), E_POINTER);
  EXPECT_EQ(outClass->NoOperation(), S_OK);
  EXPECT_EQ(inClass->Reserved(), E_FAIL);

  // The stream object map is a core class too.
  ComPtr<IObjectMap> map;
  // Class id 0x8000001Cu is created through the general object factory and answers IObjectMap.
  ASSERT_EQ(ObjectFactoryAccessor::Get()->CreateInstance(nullptr, 0x8000001Cu, IObjectMap::kIid, GetterAddRefs(map)),
            S_OK);
  auto leaf = MakeLeaf(1);
  EXPECT_EQ(map->Register(7, leaf.get()), S_OK);
  // A second Register under id 7, here with null, is rejected; the first entry still answers the
  // lookup below.
  EXPECT_EQ(map->Register(7, nullptr), E_FAIL);
  ComPtr<IUnknown> found;
  EXPECT_EQ(map->Lookup(7, GetterAddRefs(found)), S_OK);
  EXPECT_TRUE(found);
  // An id that was never registered fails the lookup.
  EXPECT_EQ(map->Lookup(8, GetterAddRefs(found)), E_FAIL);
}

TEST_F(BinInStreamObjectTest, HostileCorpusWithObjectsEnds) {
  for (const char* name : {"hostile-self-reference.bin", "hostile-cycle.bin", "hostile-deep-nesting.bin",
                           "valid-container.bin", "valid-worked-example.bin"}) {
    SCOPED_TRACE(name);
    const Bytes bytes = Seed(name);
    // Every prefix of each seed is tried, from 0 bytes up to the whole file.
    for (std::size_t length = 0; length <= bytes.size(); ++length) {
      const Bytes prefix(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
      ComPtr<IBinInStream> in = OpenIn(prefix);
      // Short prefixes may fail to open; those are skipped.
      if (!in) continue;
      ComPtr<IPersistObject> object;
      // The result is not checked: each prefix only has to be read and then handed to
      // ExerciseStream, whatever the read gave.
      const HRESULT hr = in->ReadObjectRef(GetterAddRefs(object));
      (void)hr;
      rw::test::ExerciseStream(*in.get());
    }
  }
}

}  // namespace
