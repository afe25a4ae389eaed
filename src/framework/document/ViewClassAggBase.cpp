// The view-class aggregate and its class object.
#include "framework/document/ViewClassAggBase.h"

#include <memory>
#include <new>
#include <typeinfo>

#include "framework/document/ComHelpers.h"
#include "kep/framework/ClassObject.h"

namespace KEPCore {

using doc::As;

namespace {

// The undo and redo command ids, each with a command entry and an update entry in the table below.
constexpr std::uint32_t kUndo = 0x800E0000u;
constexpr std::uint32_t kRedo = 0x800E0001u;
// Every separator command shares this id; only its text, the menu path followed by "-", tells
// separators apart.
constexpr std::uint32_t kSeparatorId = 0xFFFFFFFFu;

}  // namespace

// Each edit command becomes a message through SendCommandMessage, so command 0x800E0003 sends
// message 0x80010008; undo and redo are handled here through the document's undo history.
KEP::HandlerTableEntry ViewClassAggBase::sTable[] = {
    KEP::CommandEntry<ViewClassAggBase, &ViewClassAggBase::OnUndo>(&KEP::FixedId<kUndo>),
    KEP::CommandUpdateEntry<ViewClassAggBase, &ViewClassAggBase::OnUpdateUndo>(&KEP::FixedId<kUndo>),
    KEP::CommandEntry<ViewClassAggBase, &ViewClassAggBase::OnRedo>(&KEP::FixedId<kRedo>),
    KEP::CommandUpdateEntry<ViewClassAggBase, &ViewClassAggBase::OnUpdateRedo>(&KEP::FixedId<kRedo>),
    KEP::CommandEntry<ViewClassAggBase, &ViewClassAggBase::SendCommandMessage<0x80010007u>>(
        &KEP::FixedId<0x800E0002u>),  // Cut
    KEP::CommandEntry<ViewClassAggBase, &ViewClassAggBase::SendCommandMessage<0x80010008u>>(
        &KEP::FixedId<0x800E0003u>),  // Copy
    KEP::CommandEntry<ViewClassAggBase, &ViewClassAggBase::SendCommandMessage<0x80010009u>>(
        &KEP::FixedId<0x800E0004u>),  // Paste
    KEP::CommandEntry<ViewClassAggBase, &ViewClassAggBase::SendCommandMessage<0x8001000Au>>(
        &KEP::FixedId<0x800E0005u>),  // Clear
    KEP::CommandEntry<ViewClassAggBase, &ViewClassAggBase::SendCommandMessage<0x8001000Bu>>(
        &KEP::FixedId<0x800E0006u>),  // Print
    KEP::CommandEntry<ViewClassAggBase, &ViewClassAggBase::SendCommandMessage<0x8001000Cu>>(
        &KEP::FixedId<0x800E0007u>),  // Print Preview
    KEP::CommandEntry<ViewClassAggBase, &ViewClassAggBase::SendCommandMessage<0x8001000Eu>>(
        &KEP::FixedId<0x800E0008u>),  // Select All
    KEP::EndOfTable()};

// No group GUID: the handler codes of the commands stay as they are. The aggregate owns them.
ViewClassAggBase::ViewClassAggBase()
    : KEP::Subject(nullptr),
      mCommands(nullptr, static_cast<IViewClassAggBase*>(this), static_cast<IViewClassAggBase*>(this)) {}

ViewClassAggBase::~ViewClassAggBase() = default;

void ViewClassAggBase::Initialise(IUnknown* owner) {
  // The owner is held until Detach releases it.
  mOwner = owner;
  // Without a handler the aggregate sends to itself, where the messages end unanswered.
  rw::ComPtr<IMessageHandler> handler = As<IMessageHandler>(owner);
  MessageSender::SetTarget(handler ? handler.get() : static_cast<IMessageHandler*>(this), false);
}

HRESULT ViewClassAggBase::BuildDefaultCommands(IUnknown*) {
  // An owner with IAppHost is told first, before any command is made; this happens even when view
  // class info is missing.
  if (rw::ComPtr<IAppHost> host = As<IAppHost>(mOwner.get())) host->ClientOperation7();
  rw::ComPtr<IViewClassInfo> info = As<IViewClassInfo>(OuterUnknown());
  if (!info) return S_OK;
  rw::ComPtr<KEP::IOVAString> nameText;
  info->GetName(rw::GetterAddRefs(nameText));
  const KEP::String name = nameText ? KEP::String(nameText.get()) : KEP::String();
  std::uint32_t flags = 0;
  info->GetFlags(&flags);
  try {
    for (const KEP::DefaultCommand& record : KEP::DefaultCommands()) {
      // A record is taken when the view class flags contain its feature bit; the undo/redo record
      // (feature bit 0x10000) is also taken whenever the flags lack kNoUndo.
      const bool undoRedo = record.featureBit == 0x10000u && (flags & kNoUndo) == 0;
      if ((record.featureBit & flags) == 0 && !undoRedo) continue;
      // The text is menu path, text, then a space and the view class name when asked for, then the
      // group: path P, text T, name N and group G give "PT NG".
      KEP::String text = record.menuPath;
      text += record.text;
      if ((record.options & KEP::DefaultCommand::kAppendViewClassName) != 0) {
        text += " ";
        text += name;
      }
      text += record.group;
      mCommands.Add(std::make_unique<KEP::Command>(record.commandId, text, record.accelerator,
                                                   rw::BitmapHandle{}, nullptr, nullptr, nullptr, nullptr,
                                                   nullptr));
      if ((record.options & KEP::DefaultCommand::kSeparatorAfter) != 0) {
        KEP::String separator = record.menuPath;
        separator += "-";
        mCommands.Add(std::make_unique<KEP::Command>(kSeparatorId, separator, KEP::Accelerator{},
                                                     rw::BitmapHandle{}, nullptr, nullptr, nullptr, nullptr,
                                                     nullptr));
      }
    }
  } catch (const std::bad_alloc&) {
    // Commands added before the failure stay in mCommands.
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT ViewClassAggBase::SetTarget(void* target) {
  // Only a raw pointer is kept; the caller must keep the target alive, or reset it before it goes.
  mTarget = static_cast<IUnknown*>(target);
  return S_OK;
}

HRESULT ViewClassAggBase::Detach() {
  // The target is the owner's handler, held through the owner only: it goes with the owner, so
  // that a later command message cannot reach an owner that may be gone.
  MessageSender::SetTarget(this, false);
  mOwner = nullptr;
  return S_OK;
}

// Without a target nothing runs and the answer is 0. The target's handler goes first, and a 0 from
// it is final; otherwise the own table is tried, its 0 ("ran") returned as 1 and its 1 ("none
// matched") as 0.
std::int32_t ViewClassAggBase::ExecuteCommand(std::uint32_t id) {
  if (mTarget == nullptr) return 0;
  rw::ComPtr<IKEPCommandHandler> handler = As<IKEPCommandHandler>(mTarget);
  if (handler && handler->ExecuteCommand(id) == 0) return 0;
  return KEP::HandlerTable::DispatchCommand(this, id) == 0 ? 1 : 0;
}

// Command updates take the same order and mapping as ExecuteCommand.
std::int32_t ViewClassAggBase::UpdateCommand(std::uint32_t id, void* state) {
  if (mTarget == nullptr) return 0;
  rw::ComPtr<IKEPCommandHandler> handler = As<IKEPCommandHandler>(mTarget);
  if (handler && handler->UpdateCommand(id, state) == 0) return 0;
  return KEP::HandlerTable::DispatchCommandUpdate(this, id, state) == 0 ? 1 : 0;
}

// Walks up from the target view's document through its parents and returns the first undo history
// a custom document offers, held in `holder` for the caller; null when the target is no view or no
// document in the chain has one.
IUndoHistory* ViewClassAggBase::FindUndoHistory(rw::ComPtr<IUndoHistory>& holder) {
  rw::ComPtr<IDocView> view = As<IDocView>(mTarget);
  if (!view) return nullptr;
  rw::ComPtr<IDocument> document;
  view->GetDocument(rw::GetterAddRefs(document));
  while (document) {
    if (rw::ComPtr<ICustomDocument> custom = As<ICustomDocument>(document.get())) {
      custom->GetUndoHistory(rw::GetterAddRefs(holder));
      if (holder) return holder.get();
    }
    rw::ComPtr<IDocument> parent;
    document->GetParentDocument(rw::GetterAddRefs(parent));
    document = parent;
  }
  return nullptr;
}

void ViewClassAggBase::OnUndo(std::uint32_t) {
  rw::ComPtr<IUndoHistory> history;
  // With no history found, the command does nothing.
  if (FindUndoHistory(history) != nullptr) history->Undo();
}

void ViewClassAggBase::OnRedo(std::uint32_t) {
  rw::ComPtr<IUndoHistory> history;
  if (FindUndoHistory(history) != nullptr) history->Redo();
}

namespace {
// A null history or state leaves the command untouched; the text is the prefix plus the action's
// name, as in "&Undo Typing", or the bare prefix when there is no name.
void UpdateUndoRedo(IUndoHistory* history, void* state, bool redo) {
  auto* command = static_cast<KEP::CommandState*>(state);
  if (history == nullptr || command == nullptr) return;
  const HRESULT cannot = redo ? history->CannotRedo() : history->CannotUndo();
  command->Enable(cannot == S_OK ? 1 : 0);
  rw::ComPtr<KEP::IOVAString> name;
  if (redo) {
    history->GetRedoName(rw::GetterAddRefs(name));
  } else {
    history->GetUndoName(rw::GetterAddRefs(name));
  }
  // Both texts keep their full UTF-16 text.
  KEP::String text(redo ? "&Redo " : "&Undo ");
  if (name) text += KEP::String(name.get());
  command->SetText(text);
}
}  // namespace

void ViewClassAggBase::OnUpdateUndo(std::uint32_t, void* state) {
  rw::ComPtr<IUndoHistory> history;
  UpdateUndoRedo(FindUndoHistory(history), state, false);
}

void ViewClassAggBase::OnUpdateRedo(std::uint32_t, void* state) {
  rw::ComPtr<IUndoHistory> history;
  UpdateUndoRedo(FindUndoHistory(history), state, true);
}

template <std::uint32_t Message>
void ViewClassAggBase::SendCommandMessage(std::uint32_t) {
  // The target (a view) supplies the command's data; 0 without a target or without data.
  std::uint64_t data = 0;
  if (rw::ComPtr<IDocView> view = As<IDocView>(mTarget)) {
    if (FAILED(view->GetCommandData(&data))) data = 0;
  }
  // The message goes to the owner's message handler (the sender's target) when no handler
  // registered with the message processor takes it first. Its result is not used: a command entry
  // reports only that it matched.
  SendNewMessage(Target(), KEP::MessageDescriptor{Message, nullptr}, 0, KEP::MessageDataWord{data});
}

// The class object's name is this class's runtime type name.
ViewClassAggBaseClass::ViewClassAggBaseClass(IUnknown* host)
    : KEPClassObjectBase<IGenericClassObject>(kClassId,
                                              KEP::String(RuntimeTypeName(typeid(ViewClassAggBaseClass)))),
      mHost(host) {}

HRESULT ViewClassAggBaseClass::CreateInstance(IUnknown* outer, REFIID, void** ppv) {
  // The requested IID is not consulted: *ppv always receives the aggregate's IUnknown, and the
  // host given at construction becomes each aggregate's owner.
  return ViewClassAggBase::CreateAggregate(outer, mHost.get(), reinterpret_cast<IUnknown**>(ppv));
}

HRESULT ViewClassAggBase::CreateAggregate(IUnknown* outer, IUnknown* owner, IUnknown** out) {
  // An outer object is required, since the aggregate exists only inside one.
  if (out == nullptr || outer == nullptr) return E_POINTER;
  *out = nullptr;
  try {
    rw::ComPtr<IUnknown> aggregate = rw::ComAggObject<ViewClassAggBase>::Create(outer);
    // Initialise runs before the aggregate is handed out, so its sender target is set from the
    // start.
    static_cast<rw::ComAggObject<ViewClassAggBase>*>(aggregate.get())->Contained()->Initialise(owner);
    *out = aggregate.get();
    // The caller gets its own reference; the local one is released at the end of the block.
    aggregate.get()->AddRef();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

}  // namespace KEPCore
