// Messages and commands through the document layer: per-class Undo and Redo message ids, the
// window-position and open-view messages, view commands of root document classes sent through the
// document manager to the active root document.
#include <gtest/gtest.h>

#include "framework/command/CommandClass.h"
#include "framework/document/DocBase.h"
#include "framework/document/DocClassBase.h"
#include "framework/document/DocumentFixture.h"
#include "framework/document/MacroStandIns.h"
#include "framework/document/RootDocBase.h"
#include "framework/typed/TypedValue.h"
#include "kep/messaging/MessagingTestSupport.h"

namespace doctest {
namespace {

using MessageRouteTest = DocumentFixture;

// A message with arguments.
class ArgMessage : public rw::ComObjectRootEx<rw::SingleThreadModel>,
                   public IMessage,
                   public IMessageArguments {
 public:
  ArgMessage(std::uint32_t id, std::uint32_t flags, std::vector<std::int32_t> values, std::string text = {})
      : mId(id), mFlags(flags), mValues(std::move(values)), mText(std::move(text)) {}
  HRESULT GetId(std::uint32_t* id) override {
    *id = mId;
    return S_OK;
  }
  HRESULT GetFlags(std::uint32_t* flags) override {
    *flags = mFlags;
    return S_OK;
  }
  HRESULT SetSource(IMessageHandler*) override { return S_OK; }
  HRESULT GetRecipientIndex(IMessageHandler*, std::int32_t* index) override {
    *index = -1;
    return S_OK;
  }
  HRESULT GetValues(const std::int32_t** values, std::uint32_t* count) override {
    *values = mValues.data();
    *count = static_cast<std::uint32_t>(mValues.size());
    return S_OK;
  }
  HRESULT GetText(KEP::IOVAString** text) override {
    *text = KEP::String(mText).GetInterface();
    return S_OK;
  }

 protected:
  ~ArgMessage() = default;
  static auto InterfaceMap() { return rw::InterfaceMapOf<ArgMessage, IMessage, IMessageArguments>(); }

 private:
  std::uint32_t mId, mFlags;
  std::vector<std::int32_t> mValues;
  std::string mText;
};

ComPtr<IMessage> Message(std::uint32_t id, std::vector<std::int32_t> values = {}, std::uint32_t flags = 0) {
  return ComObject<ArgMessage>::Create(id, flags, std::move(values));
}

// The application's message dispatcher: a message with a typed-value payload carries its value.
class Dispatcher : public KEPClassObjectBase<IKEPClassObject>, public IMessageDispatcher {
 public:
  HRESULT CreateMessage(std::uint32_t id, std::uint32_t flags, std::uint32_t, std::uint64_t,
                        const void* payload, IMessage** out) override {
    std::vector<std::int32_t> values;
    std::string text;
    if (const auto* value = static_cast<const KEP::TypedValue*>(payload); value != nullptr) {
      if (value->TypeCode() == 7) {
        text = value->AsString().AsNarrow();
      } else {
        values.push_back(value->AsSigned());
      }
    }
    *out = ComObject<ArgMessage>::Create(id, flags, std::move(values), std::move(text)).take();
    return S_OK;
  }
  HRESULT CreateValueMessage(std::uint32_t id, std::uint32_t flags, std::uint32_t, void*,
                             IMessage** out) override {
    return CreateMessage(id, flags, 0, 0, nullptr, out);
  }
  HRESULT CreateBareMessage(std::uint32_t id, std::uint32_t flags, IMessage** out) override {
    return CreateMessage(id, flags, 0, 0, nullptr, out);
  }

 protected:
  Dispatcher() : KEPClassObjectBase<IKEPClassObject>(kMessageDispatcherClassId, KEP::String("Dispatcher")) {}
  ~Dispatcher() = default;
  static auto InterfaceMap() { return rw::InterfaceMapOf<Dispatcher, IKEPClassObject, IMessageDispatcher>(); }
};

TEST_F(MessageRouteTest, EachDocumentClassOwnsItsUndoAndRedoMessageIds) {
  const GUID a = Guid(1), b = Guid(2);
  AddClass({.name = "A", .guid = a});
  AddClass({.name = "B", .guid = b});
  ComPtr<IDocument> first = Create(&a);
  ComPtr<IDocument> second = Create(&b);
  auto* baseA = static_cast<KEPCore::CDocBase*>(first.get());
  auto* baseB = static_cast<KEPCore::CDocBase*>(second.get());
  EXPECT_NE(baseA->UndoMessageId(), baseB->UndoMessageId());
  EXPECT_EQ(0xF000u, baseA->UndoMessageId() & 0xFFFF);
  EXPECT_EQ(baseA->UndoMessageId() + 1, baseA->RedoMessageId());
  // A second document of class A answers the same ids as the first.
  EXPECT_EQ(baseA->UndoMessageId(), static_cast<KEPCore::CDocBase*>(Create(&a).get())->UndoMessageId());

  ComPtr<ComObject<Step>> step = ComObject<Step>::Create();
  Client(first.get())->Execute(step.get());
  ComPtr<IMessageHandler> handler = first.As<IMessageHandler>();
  EXPECT_EQ(0, handler->HandleMessage(Message(baseB->UndoMessageId()).get()));  // class B's id
  EXPECT_EQ(1, step->done);
  EXPECT_EQ(1, handler->HandleMessage(Message(baseA->UndoMessageId()).get()));
  EXPECT_EQ(0, step->done);
  EXPECT_EQ(1, handler->HandleMessage(Message(baseA->RedoMessageId()).get()));
  EXPECT_EQ(1, step->done);
}

TEST_F(MessageRouteTest, AParentPassesMessagesOnToItsChildDocuments) {
  const GUID guid = Guid(5), childGuid = Guid(6);
  auto* root = AddClass({.name = "Root", .guid = guid});
  auto* child = AddClass({.name = "Child", .root = false, .guid = childGuid}, false);
  root->Class()->AddChildClass(child->Class());
  ComPtr<IDocument> document = Create(&guid);
  Document* childDocument = child->documents.at(0).get();
  ComPtr<ComObject<Step>> step = ComObject<Step>::Create();
  childDocument->Execute(step.get());
  auto* childBase = static_cast<KEPCore::CDocBase*>(childDocument->GetDocument());

  // The child's Undo message, sent to the root document, reaches the child through the tree.
  EXPECT_EQ(1, document.As<IMessageHandler>()->HandleMessage(Message(childBase->UndoMessageId()).get()));
  EXPECT_EQ(0, step->done);

  // Views that handle messages are offered what the document does not take, until they close.
  auto viewClass = MakeViewClass(8, "View", 0);
  child->Class()->AddViewClass(viewClass.get());
  ComPtr<IDocView> view;
  ASSERT_EQ(S_OK, document->OpenView(8, nullptr, GetterAddRefs(view)));
  EXPECT_EQ(0, document.As<IMessageHandler>()->HandleMessage(Message(0x80017777u).get()));
  EXPECT_EQ(std::vector<std::uint32_t>{0x80017777u}, viewClass->views.at(0)->messages);
  EXPECT_NE(nullptr, viewClass->views[0]->Parent());
  document->Close();
  EXPECT_EQ(nullptr, viewClass->views[0]->Parent());

  // The client document is an object domain of its own; without an explorer service it gets no
  // explorer node and its attachment stays empty.
  ComPtr<IKEPObjectDomain> domain = As<IKEPObjectDomain>(static_cast<ICustomDocument*>(childDocument));
  ASSERT_TRUE(domain);
  const std::uint32_t id = domain->Add(step.get());
  EXPECT_EQ(static_cast<IUnknown*>(static_cast<KEP::IAction*>(step.get())), domain->Find(id));
  EXPECT_EQ(S_OK, domain->Remove(step.get()));
  EXPECT_TRUE(FAILED(Client(document.get())->AttachExplorerNode(1)));
  ComPtr<IUnknown> attachment;
  document->GetAttachment(GetterAddRefs(attachment));
  EXPECT_FALSE(attachment);
}

TEST_F(MessageRouteTest, WindowPositionAndRunMacroMessagesReachTheRootDocument) {
  const GUID guid = Guid(3);
  AddClass({.name = "Doc", .guid = guid});
  ComPtr<IDocument> document = Create(&guid);
  ComPtr<IMessageHandler> handler = document.As<IMessageHandler>();
  EXPECT_EQ(1, handler->HandleMessage(Message(0x80010005u, {6, 2, 1, 2, 3, 4}).get()));
  EXPECT_EQ(1, handler->HandleMessage(Message(0x80010003u, {6, 2}).get()));
  WindowRecord record;
  ASSERT_EQ(S_OK, document.As<IWindowPositions>()->GetWindowPosition({6, 2}, &record));
  EXPECT_EQ((WindowRecord{1, 2, 3, 4, 0x80000001u}), record);
  // Without its arguments a window message changes nothing, but it is still the root's.
  EXPECT_EQ(1, handler->HandleMessage(Message(0x80010004u).get()));
  EXPECT_EQ(0x80000001u, static_cast<KEPCore::CRootDocBase*>(document.get())->Records().at({6, 2}).state);
  EXPECT_EQ(1, handler->HandleMessage(Message(0x8001000Fu).get()));  // no macro of an empty name
  EXPECT_EQ(0, handler->HandleMessage(Message(0x80019999u).get()));
}

TEST_F(MessageRouteTest, ViewCommandsOpenViewsOfTheActiveRootDocument) {
  ComPtr<ComObject<Dispatcher>> dispatcher = ComObject<Dispatcher>::Create();
  ComPtr<ComObject<FrameService>> frames = ComObject<FrameService>::Create();
  ASSERT_EQ(S_OK, ObjectFactoryAccessor::Get()->RegisterClassObject(dispatcher.get()));
  ASSERT_EQ(S_OK, ObjectFactoryAccessor::Get()->RegisterClassObject(frames.get()));
  // The host's message target is the document manager: root classes connect to it, and their view
  // commands reach it with nothing registered with the message processor.
  host->messageTarget = manager;
  const GUID guid = Guid(4);
  auto* root = AddClass({.name = "Root", .guid = guid});
  auto* child = AddClass({.name = "Child", .root = false}, false);
  root->Class()->AddChildClass(child->Class());
  auto first = MakeViewClass(11, "First", IDocViewClass::kListed);
  auto hidden = MakeViewClass(12, "Hidden", 0);
  auto second = MakeViewClass(13, "Second", IDocViewClass::kListed | IDocViewClass::kSingleInstance);
  auto third = MakeViewClass(14, "Third", IDocViewClass::kListed);
  root->Class()->AddViewClass(first.get());
  root->Class()->AddViewClass(hidden.get());
  root->Class()->AddViewClass(second.get());
  child->Class()->AddViewClass(third.get());
  // The first view class names its menu texts in a module's string table; one is too long, the
  // other missing. The third's resources are not looked at (S_FALSE).
  static int moduleAnchor = 0;
  const std::u16string longText(300, u'w');
  const rw::StringResource table[] = {{101, longText}, {103, u"Third's tip"}};
  rw::RegisterStringTable(&moduleAnchor, table);
  first->resourceModule = &moduleAnchor;
  first->menuResources = {0, 0, 101, 102};
  first->resourcesAnswer = S_OK;
  third->resourceModule = &moduleAnchor;
  third->menuResources = {0, 0, 103, 103};
  ComPtr<IPostRegNotify> notify = As<IPostRegNotify>(root->Class());
  ASSERT_TRUE(notify);
  ASSERT_EQ(S_OK, notify->OnPostRegistration());
  EXPECT_TRUE(rw::UnregisterStringTable(&moduleAnchor));

  auto* rootClass = static_cast<KEPCore::RootDocClassBase*>(root->Class());
  EXPECT_EQ((std::vector<KEPId>{11, 13, 14}), rootClass->ViewCommandIds());  // children's after the root's
  const std::uint32_t base = KEPCore::RootDocClassBase::ViewCommandBase();
  IKEPCommandClass* commands = CommandClassAccessor::Get();
  for (std::uint32_t i = 0; i < 3; ++i) {
    std::int32_t uiId = 0;
    rootClass->ViewCommands().At(i)->Get()->GetCommandId(&uiId);
    std::uint32_t code = 0;
    commands->GetHandlerCode(static_cast<std::uint32_t>(uiId), &code);
    EXPECT_EQ(base + i, code);
    ComPtr<KEP::IOVAString> third, second;
    commands->GetText(static_cast<std::uint32_t>(uiId), GetterAddRefs(third));
    commands->GetAltText(static_cast<std::uint32_t>(uiId), GetterAddRefs(second));
    const std::u16string expectedThird = i == 0 ? longText.substr(0, 255) : u"";
    EXPECT_EQ(expectedThird, KEP::String(third.get()).View()) << i;
    EXPECT_EQ(u"", KEP::String(second.get()).View()) << i;
  }

  // The document of the active view is the active root; the command opens its view.
  ComPtr<IDocument> document = Create(&guid);
  ComPtr<IDocView> start;
  ASSERT_EQ(S_OK, document->OpenView(11, nullptr, GetterAddRefs(start)));
  frames->activeView = start;
  ComPtr<IKEPCommandHandler> classHandler = As<IKEPCommandHandler>(root->Class());
  EXPECT_EQ(0, classHandler->ExecuteCommand(base + 1));
  EXPECT_EQ(1u, second->views.size());
  EXPECT_EQ(0, classHandler->ExecuteCommand(base + 2));  // a child document's view class
  EXPECT_EQ(1u, third->views.size());
  EXPECT_EQ(0, classHandler->ExecuteCommand(base + 5));   // in range, no view class: nothing
  EXPECT_EQ(1, classHandler->ExecuteCommand(base + 20));  // outside the range, no active document

  // A second registration appends with indexes from 0 again.
  ASSERT_EQ(S_OK, notify->OnPostRegistration());
  EXPECT_EQ((std::vector<KEPId>{11, 13, 14, 11, 13, 14}), rootClass->ViewCommandIds());
  frames->activeView = nullptr;
  start = nullptr;
}

TEST_F(MessageRouteTest, EachMacroGetsACommandThatPlaysIt) {
  ComPtr<ComObject<Dispatcher>> dispatcher = ComObject<Dispatcher>::Create();
  ComPtr<ComObject<MacroPlayer>> player = ComObject<MacroPlayer>::Create();
  ComPtr<ComObject<MacroRecorder>> recorder = ComObject<MacroRecorder>::Create();
  for (IKEPClassObject* classObject :
       std::initializer_list<IKEPClassObject*>{dispatcher.get(), player.get(), recorder.get()}) {
    ASSERT_EQ(S_OK, ObjectFactoryAccessor::Get()->RegisterClassObject(classObject));
  }
  const GUID guid = Guid(7);
  AddClass({.name = "Doc", .guid = guid});
  ComPtr<IDocument> document = Create(&guid);
  auto* root = static_cast<KEPCore::CRootDocBase*>(document.get());

  ComPtr<KEPCore::IContainer> macros;
  document.As<IRootDocument>()->GetMacros(GetterAddRefs(macros));
  ComPtr<IMacro> fade = ComObject<Macro>::Create("Fade");
  ComPtr<IMacro> strobe = ComObject<Macro>::Create("Strobe");
  macros->Add(fade.get());
  macros->Add(strobe.get());
  ASSERT_EQ(2u, root->MacroCommands().size());
  IKEPCommandClass* commands = CommandClassAccessor::Get();
  std::int32_t uiId = 0;
  root->MacroCommands()[1]->Get()->GetCommandId(&uiId);
  std::uint32_t code = 0;
  commands->GetHandlerCode(static_cast<std::uint32_t>(uiId), &code);
  EXPECT_EQ((static_cast<std::uint32_t>(root->MacroCommandBase()) << 16) | 1u, code);

  // Running the second command plays "Strobe" through the run-macro message, which reaches the
  // document with nothing registered with the message processor.
  EXPECT_EQ(S_OK, commands->Execute(static_cast<std::uint32_t>(uiId)));
  ASSERT_EQ(1u, player->played.size());
  EXPECT_EQ(strobe.As<IMacroPlay>().get(), player->played[0]);

  // A handler registered with the message processor sees the message first: when it takes it the
  // document does not, when it lets it pass the document still plays the macro.
  for (const std::int32_t answer : {1, 0}) {
    std::vector<std::string> log;
    ComPtr<rwtest::Node> global = rwtest::MakeNode("global", &log);
    global->mTakes = [answer](IMessage*) { return answer; };
    ASSERT_EQ(S_OK, MessageProcessorAccessor::Get()->AddHandler(global.get()));
    player->played.clear();
    EXPECT_EQ(S_OK, commands->Execute(static_cast<std::uint32_t>(uiId)));
    EXPECT_EQ(std::vector<std::string>{"global"}, log) << answer;
    EXPECT_EQ(answer == 1 ? 0u : 1u, player->played.size()) << answer;
    EXPECT_EQ(S_OK, MessageProcessorAccessor::Get()->RemoveHandler(global.get()));
  }

  macros->RemoveAt(0);
  EXPECT_EQ(1u, root->MacroCommands().size());
  document->Close();
  EXPECT_TRUE(root->MacroCommands().empty());
}

}  // namespace
}  // namespace doctest
