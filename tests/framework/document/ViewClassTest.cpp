// View-class aggregates: the default Edit and File commands chosen by a view class's flag word,
// and Undo and Redo carried out on the nearest document's history.
#include <gtest/gtest.h>

#include <map>

#include "framework/command/CommandClass.h"
#include "framework/document/DocumentFixture.h"
#include "framework/document/EventHandler.h"
#include "framework/document/ViewClassAggBase.h"
#include "kep/messaging/MessagingTestSupport.h"

namespace doctest {
namespace {

using ViewClassTest = DocumentFixture;

// A view class that gets its framework half from the view-class aggregate class object.
class AggViewClass : public rw::ComObjectRootEx<rw::SingleThreadModel>, public IViewClassInfo {
 public:
  AggViewClass(std::string name, std::uint32_t flags) : mName(std::move(name)), mFlags(flags) {}
  // Every instance answers id 1, whatever its name or flags.
  HRESULT GetId(KEPId* id) override {
    *id = 1;
    return S_OK;
  }
  HRESULT GetName(KEP::IOVAString** name) override {
    *name = KEP::String(mName).GetInterface();
    return S_OK;
  }
  HRESULT GetResources(void**, ViewClassResources*) override { return E_NOTIMPL; }
  HRESULT GetFlags(std::uint32_t* flags) override {
    *flags = mFlags;
    return S_OK;
  }
  HRESULT CreateView(IDocument*, IDocView** out) override {
    *out = nullptr;
    return E_NOTIMPL;
  }
  // The aggregate made by the factory's class object (owned by the application's host).
  bool Attach() {
    // Creates the view-class aggregate through the factory with this object as the outer unknown
    // and keeps the inner unknown in mBase; it succeeds only if the call succeeds and a non-null
    // pointer came back.
    return SUCCEEDED(ObjectFactoryAccessor::Get()->CreateInstance(
               static_cast<IViewClassInfo*>(this), 0x8000000Fu, IID_IUnknown, GetterAddRefs(mBase))) &&
           mBase;
  }
  // The aggregate made directly, owned by `owner`.
  bool AttachTo(IUnknown* owner) {
    // Same as Attach, but the aggregate is created directly with `owner` passed as its owner, so
    // its messages go to that owner.
    return SUCCEEDED(KEPCore::ViewClassAggBase::CreateAggregate(static_cast<IViewClassInfo*>(this), owner,
                                                                GetterAddRefs(mBase))) &&
           mBase;
  }
  KEPCore::ViewClassAggBase* Base() {
    // The temporary ComPtr releases its reference on return, so the raw pointer stays usable only
    // while mBase keeps the aggregate alive.
    ComPtr<IViewClassAggBase> aggregate = As<IViewClassAggBase>(mBase.get());
    return static_cast<KEPCore::ViewClassAggBase*>(aggregate.get());
  }
  template <class T>
  static HRESULT InternalQueryInterface(T* self, std::span<const rw::InterfaceEntry<T>> map, REFIID riid,
                                        void** ppv) {
    // Answers from this class's own map first and asks the aggregate only on E_NOINTERFACE after
    // Attach, which is how Base() can reach IViewClassAggBase through the outer object.
    const HRESULT hr =
        rw::ComObjectRootEx<rw::SingleThreadModel>::InternalQueryInterface(self, map, riid, ppv);
    if (hr != E_NOINTERFACE || !self->mBase) return hr;
    return self->mBase->QueryInterface(riid, ppv);
  }

 protected:
  // A protected destructor means instances are made and freed only through ComObject reference
  // counting.
  ~AggViewClass() = default;
  static auto InterfaceMap() { return rw::InterfaceMapOf<AggViewClass, IViewClassInfo, IDocViewClass>(); }

 private:
  std::string mName;
  std::uint32_t mFlags;
  ComPtr<IUnknown> mBase;
};

struct Built {
  // Holds the handler code looked up from the command's UI id, not the UI id itself.
  std::uint32_t id;
  std::string text;
  std::uint32_t accelerator;
};

// Collects the command texts of a listing.
class TextSink : public rw::ComObjectRootEx<rw::SingleThreadModel>, public IKEPCommandSink {
 public:
  HRESULT OnCommand(KEP::IOVAString* text, IKEPCommand* command) override {
    // Keyed by command pointer so BuildFor can match texts to the commands of one view class; a
    // command listed twice keeps its last text.
    texts[command] = Text(text).AsNarrow();
    return S_OK;
  }
  std::map<IKEPCommand*, std::string> texts;

 protected:
  ~TextSink() = default;
  static auto InterfaceMap() { return rw::InterfaceMapOf<TextSink, IKEPCommandSink>(); }
};

// The commands the view class built, with their texts, handler codes and accelerators.
std::vector<Built> BuildFor(std::uint32_t flags, const std::string& name = "Grid") {
  // A fresh view class per call, so each flag word is built on its own.
  ComPtr<ComObject<AggViewClass>> viewClass = ComObject<AggViewClass>::Create(name, flags);
  EXPECT_TRUE(viewClass->Attach());
  KEPCore::ViewClassAggBase* base = viewClass->Base();
  EXPECT_EQ(S_OK, base->BuildDefaultCommands(nullptr));
  IKEPCommandClass* commands = CommandClassAccessor::Get();
  ComPtr<ComObject<TextSink>> sink = ComObject<TextSink>::Create();
  // Lists every command the shared command class knows, which can include other view classes'
  // commands; the pointer lookup below picks out this one's.
  commands->ListCommands(nullptr, sink.get());
  std::vector<Built> out;
  // Output follows the base's command order, so indexes such as undo[0] and copy[2] in the test
  // depend on it.
  for (std::uint32_t i = 0; i < base->Commands().Count(); ++i) {
    IKEPCommand* command = base->Commands().At(i)->Get();
    std::int32_t uiId = 0;
    command->GetCommandId(&uiId);
    std::uint32_t code = 0, accelerator = 0;
    commands->GetHandlerCode(static_cast<std::uint32_t>(uiId), &code);
    command->GetAccelerator(&accelerator);
    // texts[command] inserts an empty string for a command the sink never saw, so a missing text
    // shows up as "".
    out.push_back({code, sink->texts[command], accelerator});
  }
  return out;
}

std::vector<std::uint32_t> Ids(const std::vector<Built>& built) {
  std::vector<std::uint32_t> ids;
  for (const auto& b : built) ids.push_back(b.id);
  return ids;
}

TEST_F(ViewClassTest, TheFlagWordChoosesTheDefaultCommands) {
  // Expected handler codes in build order per flag word: 0x0 gives only the first two, 0x100000
  // alone drops them, and 0x110000 brings them back ahead of 0x800E0005.
  const std::map<std::uint32_t, std::vector<std::uint32_t>> cases = {
      {0x0, {0x800E0000, 0x800E0001}},
      {0x100000, {0x800E0005}},
      {0x110000, {0x800E0000, 0x800E0001, 0x800E0005}},
      {0x20000, {0x800E0000, 0x800E0001, 0x800E0002, 0x800E0008}},
      {0x40000, {0x800E0000, 0x800E0001, 0x800E0003, 0x800E0006}},
      {0x80000, {0x800E0000, 0x800E0001, 0x800E0004, 0x800E0007}},
  };
  // The flag word is streamed in hex into any failure message.
  for (const auto& [flags, ids] : cases) EXPECT_EQ(ids, Ids(BuildFor(flags))) << std::hex << flags;

  const std::vector<Built> undo = BuildFor(0);
  EXPECT_EQ("Edit|&Undo^UNDO", undo[0].text);
  EXPECT_EQ(0x005A0001u, undo[0].accelerator);
  EXPECT_EQ("Edit|&Redo^UNDO", undo[1].text);
  // Both accelerators have 90 (0x5A) in the upper 16 bits and differ only in the low bits, 1
  // against 3.
  EXPECT_EQ((90u << 16) | 3u, undo[1].accelerator);
  // With flags 0x40000 the codes are 0x800E0000, 0x800E0001, 0x800E0003, 0x800E0006, so indexes 2
  // and 3 are the last two, and both texts carry the view class name.
  const std::vector<Built> copy = BuildFor(0x40000, "Grid");
  EXPECT_EQ("Edit|&Copy Grid^DATA", copy[2].text);
  EXPECT_EQ("File|&Print Grid^PRINT", copy[3].text);
}

class State : public KEP::CommandState {
 public:
  void Enable(VARIANT_BOOL value) override { enabled = value; }
  void SetText(const KEP::String& value) override { text = value; }
  // Starts at -7, a value Enable is not given in these tests, so an untouched state shows that no
  // update happened.
  VARIANT_BOOL enabled = -7;
  KEP::String text;
};

TEST_F(ViewClassTest, UndoAndRedoWorkOnTheNearestDocumentsHistory) {
  const GUID guid = Guid(1);
  // Only the child class has view class 3, so the view opened below lives in a child document
  // rather than in the root.
  auto* root = AddClass({.name = "Root", .guid = guid});
  auto* child = AddClass({.name = "Child", .root = false}, false);
  root->Class()->AddChildClass(child->Class());
  auto plainViews = MakeViewClass(3, "Plain", 0);
  child->Class()->AddViewClass(plainViews.get());
  ComPtr<IDocument> document = Create(&guid);
  ComPtr<IDocView> view;
  ASSERT_EQ(S_OK, document->OpenView(3, nullptr, GetterAddRefs(view)));

  ComPtr<ComObject<AggViewClass>> viewClass = ComObject<AggViewClass>::Create("Grid", 0);
  ASSERT_TRUE(viewClass->Attach());
  KEPCore::ViewClassAggBase* base = viewClass->Base();
  State state;
  // Without a target the command is not handled and the state keeps its initial -7.
  EXPECT_EQ(0, base->UpdateCommand(0x800E0000u, &state));  // no target: nothing handled
  EXPECT_EQ(-7, state.enabled);

  base->SetTarget(static_cast<IDocView*>(view.get()));
  // The child document has its own history (every document base has one).
  EXPECT_EQ(1, base->UpdateCommand(0x800E0000u, &state));
  // An empty history disables Undo, and the text is the label plus a space with nothing after it.
  EXPECT_EQ(0, state.enabled);
  EXPECT_EQ(u"&Undo ", state.text.View());

  Document* childDocument = child->documents[0].get();
  // The step's name has non-ASCII characters to show the menu text keeps the UTF-16 name
  // unchanged.
  childDocument->Execute(
      ComPtr<KEP::IAction>(ComObject<Step>::Create(S_OK, 0, u"Fade \u00C9clair \u2192 2")).get());
  base->UpdateCommand(0x800E0000u, &state);
  EXPECT_EQ(1, state.enabled);
  EXPECT_EQ(u"&Undo Fade \u00C9clair \u2192 2", state.text.View());
  // After the undo the same step is on the redo side, so Redo is enabled with the same name.
  EXPECT_EQ(1, base->ExecuteCommand(0x800E0000u));
  base->UpdateCommand(0x800E0001u, &state);
  EXPECT_EQ(1, state.enabled);
  EXPECT_EQ(u"&Redo Fade \u00C9clair \u2192 2", state.text.View());  // the full UTF-16 text
  EXPECT_EQ(1, base->ExecuteCommand(0x800E0001u));
  ComPtr<KEPCore::IUndoHistory> history;
  childDocument->GetUndoHistory(GetterAddRefs(history));
  // S_OK means an undo is possible again after the redo; the executor tests show an empty history
  // answering S_FALSE.
  EXPECT_EQ(S_OK, history->CannotUndo());

  // Cut has an entry (its message finds no dispatcher here); an unknown command has none.
  EXPECT_EQ(1, base->ExecuteCommand(0x800E0002u));
  // A command code with no entry is not handled.
  EXPECT_EQ(0, base->ExecuteCommand(0x800E0099u));
  // Clears the target before the view and document go out of scope.
  base->SetTarget(nullptr);
}

// A view that supplies a data word for the Edit and File commands, or none.
class DataView : public rw::ComObjectRootEx<rw::SingleThreadModel>, public IDocView {
 public:
  explicit DataView(HRESULT answer) : mAnswer(answer) {}
  HRESULT CloseView() override { return S_OK; }
  HRESULT SetIndex(std::int32_t) override { return S_OK; }
  // The data word is written even when the answer is a failure, so the base must ignore it then;
  // the test expects 0 for the E_NOTIMPL view.
  HRESULT GetCommandData(std::uint64_t* data) override {
    *data = 0x1234567890ull;
    return mAnswer;
  }
  HRESULT GetViewClass(IDocViewClass** out) override {
    *out = nullptr;
    return E_NOTIMPL;
  }
  // Answers S_OK with a null document.
  HRESULT GetDocument(IDocument** out) override {
    *out = nullptr;
    return S_OK;
  }

 protected:
  ~DataView() = default;
  static auto InterfaceMap() { return rw::InterfaceMapOf<DataView, IDocView>(); }

 private:
  HRESULT mAnswer;
};

// What the owner's message handler received: message id and data word.
struct Received {
  std::uint32_t id;
  std::uint64_t data;
  // Defaulted equality lets whole vectors of messages be compared in one check.
  bool operator==(const Received&) const = default;
};

// An owner whose message handler records every message and takes it.
rw::ComPtr<rwtest::Node> RecordingOwner(std::vector<Received>& received) {
  rw::ComPtr<rwtest::Node> owner = rwtest::MakeNode("owner");
  // The lambda holds `received` by reference, so the vector must outlive every message the owner
  // handles; returning 1 takes the message.
  owner->mTakes = [&received](IMessage* message) {
    const auto* sent = static_cast<rwtest::TestMessage*>(message);
    received.push_back({sent->mId, sent->mData});
    return 1;
  };
  return owner;
}

// Nothing is registered with the message processor: each message reaches the owner's handler.
TEST_F(ViewClassTest, EditAndFileCommandsSendTheirMessageWithTheTargetsDataToTheOwner) {
  ComPtr<ComObject<rwtest::StandInDispatcher>> dispatcher = ComObject<rwtest::StandInDispatcher>::Create();
  ASSERT_EQ(S_OK, ObjectFactoryAccessor::Get()->RegisterClassObject(dispatcher.get()));
  std::vector<Received> received;
  ComPtr<rwtest::Node> owner = RecordingOwner(received);
  ComPtr<ComObject<AggViewClass>> viewClass = ComObject<AggViewClass>::Create("Grid", 0);
  // The owner is the aggregate's owner, so handled messages land in `received`.
  ASSERT_TRUE(viewClass->AttachTo(static_cast<IMessageHandler*>(owner.get())));
  KEPCore::ViewClassAggBase* base = viewClass->Base();
  EXPECT_EQ(0, base->ExecuteCommand(0x800E0002u));  // no target: nothing sent
  EXPECT_TRUE(dispatcher->Calls.empty());
  EXPECT_TRUE(received.empty());

  struct Case {
    std::uint32_t command;
    std::uint32_t message;
  };
  // Print Preview and Select All skip 0x8001000D.
  const Case cases[] = {{0x800E0002u, 0x80010007u}, {0x800E0003u, 0x80010008u}, {0x800E0004u, 0x80010009u},
                        {0x800E0005u, 0x8001000Au}, {0x800E0006u, 0x8001000Bu}, {0x800E0007u, 0x8001000Cu},
                        {0x800E0008u, 0x8001000Eu}};
  ComPtr<ComObject<DataView>> withData = ComObject<DataView>::Create(S_OK);
  ComPtr<ComObject<DataView>> withoutData = ComObject<DataView>::Create(E_NOTIMPL);
  // Two passes over all commands: a view that supplies 0x1234567890 and one whose failing answer
  // yields 0.
  for (const auto& [view, data] : {std::pair{withData.get(), std::uint64_t{0x1234567890ull}},
                                   std::pair{withoutData.get(), std::uint64_t{0}}}) {
    base->SetTarget(static_cast<IDocView*>(view));
    for (const Case& c : cases) {
      // Cleared per case so each check sees exactly one message.
      dispatcher->Calls.clear();
      received.clear();
      EXPECT_EQ(1, base->ExecuteCommand(c.command)) << std::hex << c.command;
      EXPECT_EQ(
          (std::vector<std::string>{"payload " + std::to_string(c.message) + " 0 0 " + std::to_string(data)}),
          dispatcher->Calls)
          << std::hex << c.command;
      EXPECT_EQ((std::vector<Received>{{c.message, data}}), received) << std::hex << c.command;
    }
  }
  // A target that is no view has no data to give.
  ComPtr<ComObject<TextSink>> notAView = ComObject<TextSink>::Create();
  // The target has no IDocView, yet the command is still handled and sends its message with data
  // 0.
  base->SetTarget(static_cast<IUnknown*>(static_cast<IKEPCommandSink*>(notAView.get())));
  received.clear();
  EXPECT_EQ(1, base->ExecuteCommand(0x800E0008u));
  EXPECT_EQ((std::vector<Received>{{0x8001000Eu, 0}}), received);

  // A detached aggregate has no owner to send to: the former owner hears nothing more.
  EXPECT_EQ(S_OK, base->Detach());
  received.clear();
  // The command is still reported as handled though nothing is delivered.
  EXPECT_EQ(1, base->ExecuteCommand(0x800E0008u));
  EXPECT_TRUE(received.empty());
  base->SetTarget(nullptr);
}

}  // namespace
}  // namespace doctest
