// Root documents: window positions, the compound-file layout of a document and its round trip
// through the client document's file operations, macros.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "framework/command/CommandClass.h"
#include "framework/command/CommandImpl.h"
#include "framework/container/ContainerInterfaces.h"
#include "framework/document/DocumentFixture.h"
#include "framework/document/MacroStandIns.h"
#include "framework/document/RootDocBase.h"
#include "framework/stream/StreamClasses.h"
#include "platform/Text.h"
#include "support/TestSupport.h"

namespace doctest {
namespace {

// The folder the tests' documents go in.
std::string Folder() { return rw::test::TestHome() + "/root-documents"; }

// Each test starts with an empty folder: a repeated run of the test binary keeps its home, and a
// file an earlier run saved (a "missing" one among them) would open.
class RootDocumentTest : public DocumentFixture {
 protected:
  void SetUp() override {
    rw::test::FreshFolder(Folder());
    DocumentFixture::SetUp();
  }
};

std::string TestPath(const std::string& name) { return Folder() + "/" + name; }
KEP::String PathText(const std::string& name) { return KEP::String(TestPath(name)); }

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

KEPCore::CRootDocBase* RootBase(IDocument* document) { return static_cast<KEPCore::CRootDocBase*>(document); }

// The i32 values of a stream element, read until the stream runs dry.
std::vector<std::int32_t> Longs(const std::string& file, const char* element, std::size_t count) {
  ComPtr<IStorage> storage;
  EXPECT_EQ(S_OK, StgOpenStorage(rw::text::DecodeUtf8(file)->c_str(), nullptr, STGM_READ, nullptr, 0,
                                 GetterAddRefs(storage)));
  ComPtr<IBinInStream> in;
  EXPECT_EQ(S_OK, BinInStreamClassAccessor::Get()->CreateOnStorageElement(
                      nullptr, storage.get(), KEP::String(element), GetterAddRefs(in)));
  std::vector<std::int32_t> values;
  for (std::size_t i = 0; in && i < count; ++i) {
    std::int32_t value = 0;
    if (in->ReadLong(&value) != S_OK) break;
    values.push_back(value);
  }
  return values;
}

TEST_F(RootDocumentTest, WindowMessagesAndRestoringViews) {
  const GUID guid = Guid(1);
  auto* documentClass = AddClass({.name = "Doc", .guid = guid});
  auto table = MakeViewClass(5, "Table", IDocViewClass::kDefaultView);
  auto plan = MakeViewClass(6, "Plan", 0);
  documentClass->Class()->AddViewClass(table.get());
  documentClass->Class()->AddViewClass(plan.get());
  ComPtr<IDocument> document = Create(&guid);
  KEPCore::CRootDocBase* root = RootBase(document.get());
  ComPtr<IWindowPositions> positions = document.As<IWindowPositions>();
  ASSERT_TRUE(positions);

  WindowRecord record;
  EXPECT_EQ(E_FAIL, positions->GetWindowPosition({6, 0}, &record));
  root->ApplyMessage(0x80010004u, {6, 0});
  root->ApplyMessage(0x80010001u, {6, 0});
  ASSERT_EQ(S_OK, positions->GetWindowPosition({6, 0}, &record));
  EXPECT_EQ(3u, record.state);
  const std::int32_t rectangle[4] = {1, 2, 3, 4};
  root->ApplyMessage(0x80010005u, {6, 1}, rectangle);
  positions->GetWindowPosition({6, 1}, &record);
  EXPECT_EQ((WindowRecord{1, 2, 3, 4, 3}), record);
  EXPECT_FALSE(root->ApplyMessage(0x80010006u, {6, 1}));

  // No record of an open window: the default view.
  EXPECT_EQ(S_OK, document->RestoreViews());
  EXPECT_EQ(1u, table->views.size());
  EXPECT_TRUE(plan->views.empty());
  // A record of an open window opens its view class instead.
  root->ApplyMessage(0x80010002u, {6, 1});
  EXPECT_EQ(S_OK, document->RestoreViews());
  EXPECT_EQ(1u, table->views.size());
  EXPECT_EQ(1u, plan->views.size());
}

TEST_F(RootDocumentTest, ANewDocumentSavesTheLayoutThatOlefileSees) {
  const GUID guid = Guid(2);
  AddClass({.name = "Doc", .guid = guid});
  ComPtr<IDocument> document = Create(&guid);
  Document* client = Client(document.get());
  client->setting = 77;
  const std::string file = TestPath("new.doc");
  ASSERT_EQ(S_OK, client->SaveFileAs(Text(PathText("new.doc")).get(), nullptr, 0));
  EXPECT_EQ(u"Untitled 1", client->Title().View());  // flags 0 keep title and path
  EXPECT_EQ(u"", client->Path().View());

  EXPECT_EQ((std::vector<std::int32_t>{2, 1, 0}), Longs(file, "WindS", 10));
  EXPECT_EQ((std::vector<std::int32_t>{77}), Longs(file, "DocSettings", 10));
  EXPECT_EQ((std::vector<std::int32_t>{1, 1}), Longs(file, "Macros", 2));

  if (std::system("/usr/bin/python3 -c 'import olefile' >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "python3-olefile is not installed (scripts/install-deps installs it)";
  }
  const std::string list = TestPath("list.txt");
  const std::string command =
      "/usr/bin/python3 -c \"import olefile,sys; f=olefile.OleFileIO(sys.argv[1]); "
      "print(sorted(('/'.join(p), f.get_type('/'.join(p))) for p in "
      "f.listdir(streams=True, storages=True)))\" " +
      file + " > " + list;
  ASSERT_EQ(0, std::system(command.c_str()));
  EXPECT_EQ("[('ChildDocs', 1), ('DocSettings', 2), ('Macros', 2), ('WindS', 2)]\n", ReadAll(list));
}

TEST_F(RootDocumentTest, SaveAndOpenRoundTripTheWindowsAndSettings) {
  const GUID guid = Guid(3);
  auto* documentClass = AddClass({.name = "Doc", .guid = guid});
  auto* child = AddClass({.name = "Child", .root = false}, false);
  documentClass->Class()->AddChildClass(child->Class());
  ComPtr<IDocument> document = Create(&guid);
  Document* client = Client(document.get());
  client->setting = 5;
  ComPtr<IWindowPositions> positions = document.As<IWindowPositions>();
  positions->SetWindowPosition({9, 2}, WindowRecord{1, 2, 3, 4, 0x80000001u, 11, 12});
  positions->SetWindowPosition({3, 7}, WindowRecord{-5, 6, -7, 8, 2});
  ASSERT_EQ(S_OK, client->SaveFileAs(Text(PathText("trip.doc")).get(), nullptr, IDocumentFile::kRename));
  EXPECT_EQ(TestPath("trip.doc"), client->Title().AsNarrow());
  EXPECT_EQ(1, child->documents[0]->childSaves);
  // The rectangle's middle values are stored crosswise; entries go in key order.
  EXPECT_EQ((std::vector<std::int32_t>{2, 1, 2, 3, 7, 1, -5, -7, 6, 8, 2, 9, 2, 1, 1, 3, 2, 4,
                                       static_cast<std::int32_t>(0x80000001u)}),
            Longs(TestPath("trip.doc"), "WindS", 19));

  ComPtr<IDocument> reopened = Create(&guid);
  Document* second = Client(reopened.get());
  ASSERT_EQ(S_OK, second->OpenFile(Text(PathText("trip.doc")).get(), nullptr, 0));
  EXPECT_EQ(5, second->setting);
  EXPECT_EQ(1, child->documents[1]->childLoads);
  WindowRecord record;
  ASSERT_EQ(S_OK, reopened.As<IWindowPositions>()->GetWindowPosition({9, 2}, &record));
  EXPECT_EQ((WindowRecord{1, 2, 3, 4, 0x80000001u}),
            record);  // the two values after the state are not stored

  // Saving again writes the changed settings into the same file.
  second->setting = 6;
  second->SetModified(true);
  ASSERT_EQ(S_OK, second->SaveFile());
  EXPECT_FALSE(second->IsModified());
  EXPECT_EQ((std::vector<std::int32_t>{6}), Longs(TestPath("trip.doc"), "DocSettings", 10));
}

TEST_F(RootDocumentTest, AFailedSaveReportsAndLeavesTheFile) {
  const GUID guid = Guid(4);
  AddClass({.name = "Doc", .guid = guid});
  ComPtr<IDocument> document = Create(&guid);
  Document* client = Client(document.get());
  client->setting = 1;
  ASSERT_EQ(S_OK, client->SaveFileAs(Text(PathText("keep.doc")).get(), nullptr, IDocumentFile::kRename));
  const std::string before = ReadAll(TestPath("keep.doc"));
  client->setting = 2;
  client->failSave = true;
  client->SetModified(true);
  EXPECT_EQ(E_FAIL, client->SaveFile());
  EXPECT_EQ(E_FAIL, client->SaveFileAs(Text(PathText("keep.doc")).get(), nullptr, 0));
  EXPECT_TRUE(client->IsModified());
  EXPECT_EQ(before, ReadAll(TestPath("keep.doc")));
  // A file that cannot be created is reported too.
  EXPECT_EQ(STG_E_PATHNOTFOUND, client->SaveFileAs(Text(PathText("no/such/x.doc")).get(), nullptr, 0));
}

// The file is written when the storage is committed; a commit that fails (here the file's folder
// is gone by then) is reported and the document stays modified.
TEST_F(RootDocumentTest, AFailedCommitLeavesTheDocumentModified) {
  const GUID guid = Guid(8);
  AddClass({.name = "Doc", .guid = guid});
  ComPtr<IDocument> document = Create(&guid);
  Document* client = Client(document.get());
  std::filesystem::create_directories(TestPath("going"));
  ASSERT_EQ(S_OK, client->SaveFileAs(Text(PathText("going/doc.doc")).get(), nullptr, IDocumentFile::kRename));
  EXPECT_FALSE(client->IsModified());
  client->SetModified(true);
  client->duringSave = [] { std::filesystem::remove_all(TestPath("going")); };
  EXPECT_EQ(STG_E_PATHNOTFOUND, client->SaveFile());
  EXPECT_TRUE(client->IsModified());
  std::filesystem::create_directories(TestPath("going"));
  client->duringSave = nullptr;
  ASSERT_EQ(S_OK, client->SaveFileAs(Text(PathText("going/doc.doc")).get(), nullptr, 0));
  EXPECT_FALSE(client->IsModified());
}

TEST_F(RootDocumentTest, OpeningMissingFiles) {
  const GUID guid = Guid(5);
  AddClass({.name = "Doc", .guid = guid});
  ComPtr<IDocument> document = Create(&guid);
  Document* client = Client(document.get());
  auto observer = rwtest::MakeObserver();
  client->GetSubject()->Subscribe(observer.get(), 0x80050005u, 0);

  EXPECT_EQ(STG_E_FILENOTFOUND, client->OpenFile(Text(PathText("missing.doc")).get(), nullptr, 0));
  EXPECT_EQ(u"Untitled 1", client->Title().View());
  EXPECT_EQ(u"", client->Path().View());

  EXPECT_EQ(S_OK, client->OpenFile(Text(PathText("missing.doc")).get(), nullptr,
                                   IDocumentFile::kCreateIfMissing));
  EXPECT_EQ(TestPath("missing.doc"), client->Path().AsNarrow());
  EXPECT_EQ(TestPath("missing.doc"), client->Title().AsNarrow());
  EXPECT_EQ(0, client->loads);
  EXPECT_EQ(0u, observer->NoteCount());
  struct stat status {};
  EXPECT_EQ(0, ::stat(TestPath("missing.doc").c_str(), &status));

  // The empty compound file opens: nothing is read, the parts stay, S_OK.
  client->setting = 9;
  EXPECT_EQ(S_OK, client->OpenFile(Text(PathText("missing.doc")).get(), nullptr, 0));
  EXPECT_EQ(9, client->setting);
  EXPECT_EQ(1u, observer->NoteCount());

  // A file that libgsf's own tool made opens. Its streams hold bare values, which a binary stream
  // without a header reads as they are: "WindS" 2, 1, 0 (no windows) and "DocSettings" the text
  // "settings", whose first four bytes become the setting; its "ChildDocs" storage makes the
  // child documents load.
  auto* child = AddClass({.name = "Child", .root = false}, false);
  classes[0]->Class()->AddChildClass(child->Class());
  ComPtr<IDocument> withChild = Create(&guid);
  Document* parent = Client(withChild.get());
  parent->setting = 4;
  const KEP::String byGsf(std::string(RW_TEST_DATA_DIR "/compound/document-by-gsf.stg"));
  withChild.As<IWindowPositions>()->SetWindowPosition({1, 1}, WindowRecord{});
  EXPECT_EQ(S_OK, parent->OpenFile(Text(byGsf).get(), nullptr, 0));
  EXPECT_EQ(0x74746573, parent->setting);  // "sett"
  EXPECT_TRUE(static_cast<KEPCore::CRootDocBase*>(withChild.get())->Records().empty());
  EXPECT_EQ(1, child->documents.at(0)->childLoads);

  // Not a compound file.
  std::ofstream(TestPath("text.doc")) << "plain text";
  EXPECT_EQ(STG_E_INVALIDHEADER, client->OpenFile(Text(PathText("text.doc")).get(), nullptr, 0));
}

// Writes a compound file with a "WindS" stream whose values are given.
void WriteWindS(const std::string& file, const std::vector<std::int32_t>& longs,
                const std::vector<int>& kepIdAt) {
  ComPtr<IStorage> storage;
  ASSERT_EQ(S_OK, StgCreateDocfile(rw::text::DecodeUtf8(file)->c_str(), STGM_CREATE | STGM_READWRITE, 0,
                                   GetterAddRefs(storage)));
  ComPtr<IBinOutStream> out;
  ASSERT_EQ(S_OK, BinOutStreamClassAccessor::Get()->CreateOnStorageElement(
                      storage.get(), KEP::String("WindS"), GetterAddRefs(out)));
  for (std::size_t i = 0; i < longs.size(); ++i) {
    if (std::find(kepIdAt.begin(), kepIdAt.end(), static_cast<int>(i)) != kepIdAt.end()) {
      out->WriteKEPId(static_cast<KEPId>(longs[i]));
    } else {
      out->WriteLong(longs[i]);
    }
  }
}

TEST_F(RootDocumentTest, LoadingWindSKeepsTheLastOfEqualKeysAndSurvivesBadCounts) {
  const GUID guid = Guid(6);
  AddClass({.name = "Doc", .guid = guid});
  ComPtr<IDocument> document = Create(&guid);
  Document* client = Client(document.get());
  ComPtr<IWindowPositions> positions = document.As<IWindowPositions>();

  // Two entries for key (4, 1), then the macros stream is missing: the macros stay.
  ComPtr<KEPCore::IContainer> macros;
  ASSERT_EQ(S_OK, document.As<IRootDocument>()->GetMacros(GetterAddRefs(macros)));
  macros->Add(ComPtr<IDocFileDescr>(ComObject<FileDescr>::Create(0)).get());
  WriteWindS(TestPath("twice.doc"), {2, 1, 2, 4, 1, 1, 10, 30, 20, 40, 1, 4, 1, 1, 11, 31, 21, 41, 2},
             {3, 11});
  ASSERT_EQ(S_OK, client->OpenFile(Text(PathText("twice.doc")).get(), nullptr, 0));
  WindowRecord record;
  ASSERT_EQ(S_OK, positions->GetWindowPosition({4, 1}, &record));
  EXPECT_EQ((WindowRecord{11, 21, 31, 41, 2}), record);
  EXPECT_EQ(1u, RootBase(document.get())->Records().size());
  int count = 0;
  macros->GetCount(&count);
  EXPECT_EQ(1, count);

  // A count the data cannot hold keeps the whole entries read before the end.
  WriteWindS(TestPath("short.doc"), {2, 1, 1000000, 8, 0, 1, 1, 2, 3, 4, 1}, {3});
  ASSERT_EQ(S_OK, client->OpenFile(Text(PathText("short.doc")).get(), nullptr, 0));
  EXPECT_EQ(1u, RootBase(document.get())->Records().size());
  EXPECT_EQ(S_OK, positions->GetWindowPosition({8, 0}, &record));
}

TEST_F(RootDocumentTest, MacrosPlayAtOnceOrQueueWhileThePlayerIsBusy) {
  const GUID guid = Guid(7);
  AddClass({.name = "Doc", .guid = guid});
  ComPtr<IDocument> document = Create(&guid);
  ComPtr<IRootDocument> root = document.As<IRootDocument>();
  ComPtr<IMacro> first = ComObject<Macro>::Create("Fade");
  ComPtr<IMacro> second = ComObject<Macro>::Create("FADE");
  EXPECT_EQ(0, root->PlayMacro(first.get()));  // no player

  ComPtr<ComObject<MacroPlayer>> player = ComObject<MacroPlayer>::Create();
  ComPtr<ComObject<MacroRecorder>> recorder = ComObject<MacroRecorder>::Create();
  ASSERT_EQ(S_OK, ObjectFactoryAccessor::Get()->RegisterClassObject(player.get()));
  ASSERT_EQ(S_OK, ObjectFactoryAccessor::Get()->RegisterClassObject(recorder.get()));
  EXPECT_EQ(0, root->PlayMacro(nullptr));
  EXPECT_EQ(0, root->PlayMacro(first.get()));
  player->mBusy = true;
  EXPECT_EQ(1, root->PlayMacro(first.get()));
  EXPECT_EQ(1u, player->played.size());
  EXPECT_EQ(1u, player->queued.size());
  player->mBusy = false;

  // Running by name plays the first of two names that differ only in case, unless recording.
  ComPtr<KEPCore::IContainer> macros;
  root->GetMacros(GetterAddRefs(macros));
  macros->Add(first.get());
  macros->Add(second.get());
  KEPCore::CRootDocBase* base = RootBase(document.get());
  EXPECT_TRUE(base->RunMacroByName(KEP::String("fade")));
  ASSERT_EQ(2u, player->played.size());
  EXPECT_EQ(first.As<IMacroPlay>().get(), player->played.back());
  EXPECT_FALSE(base->RunMacroByName(KEP::String("none")));
  recorder->recording = true;
  EXPECT_FALSE(base->RunMacroByName(KEP::String("fade")));
  EXPECT_EQ(2u, player->played.size());

  ComPtr<IUnknown> macroManager;
  EXPECT_EQ(E_FAIL, root->GetMacroManager(GetterAddRefs(macroManager)));
  ComPtr<ComObject<MacroManagers>> managers = ComObject<MacroManagers>::Create();
  ASSERT_EQ(S_OK, ObjectFactoryAccessor::Get()->RegisterClassObject(managers.get()));
  ASSERT_EQ(S_OK, root->GetMacroManager(GetterAddRefs(macroManager)));
  ComPtr<IUnknown> again;
  ASSERT_EQ(S_OK, root->GetMacroManager(GetterAddRefs(again)));
  EXPECT_EQ(macroManager.get(), again.get());
  EXPECT_EQ(1, managers->made);
  EXPECT_TRUE(As<IMessageHandler>(managers->handler));  // made for the document's message handler
  // Closing empties the macros.
  document->Close();
  int count = -1;
  macros->GetCount(&count);
  EXPECT_EQ(0, count);
}

TEST_F(RootDocumentTest, MacroCommandsFollowTheMacrosAndForgetTheirHandlerWhenTheDocumentGoes) {
  const GUID guid = Guid(8);
  AddClass({.name = "Doc", .guid = guid});
  ComPtr<IDocument> document = Create(&guid);
  KEPCore::CRootDocBase* base = RootBase(document.get());
  ComPtr<KEPCore::IContainer> macros;
  ASSERT_EQ(S_OK, document.As<IRootDocument>()->GetMacros(GetterAddRefs(macros)));
  macros->Add(ComPtr<IMacro>(ComObject<Macro>::Create("Fade")).get());
  macros->Add(ComPtr<IMacro>(ComObject<Macro>::Create("Strobe")).get());
  ASSERT_EQ(2u, base->MacroCommands().size());
  for (std::uint32_t i = 0; i < 2; ++i) {
    std::int32_t uiId = 0;
    base->MacroCommands()[i]->Get()->GetCommandId(&uiId);
    std::uint32_t code = 0;
    CommandClassAccessor::Get()->GetHandlerCode(static_cast<std::uint32_t>(uiId), &code);
    EXPECT_EQ((static_cast<std::uint32_t>(base->MacroCommandBase()) << 16) | i, code);
  }
  macros->RemoveAt(0);
  ASSERT_EQ(1u, base->MacroCommands().size());

  // A macro command held elsewhere outlives the document; it must not keep calling the gone
  // handler.
  ComPtr<IKEPCommand> held(base->MacroCommands()[0]->Get());
  KEPCore::CommandImpl* command = KEPCore::AsCommandImpl(held.get());
  ASSERT_NE(nullptr, command);
  EXPECT_NE(nullptr, command->Owner());
  document->Close();
  base = nullptr;
  document = nullptr;
  macros = nullptr;
  ASSERT_EQ(nullptr, command->Owner());
  std::int32_t uiId = 0;
  held->GetCommandId(&uiId);
  EXPECT_EQ(E_NOINTERFACE, CommandClassAccessor::Get()->Execute(static_cast<std::uint32_t>(uiId)));
}

}  // namespace
}  // namespace doctest
