// The root document base: window positions, macros and the compound-file layout of a document.
#include "framework/document/RootDocBase.h"

#include <new>

#include "framework/command/CommandClass.h"
#include "framework/command/CommandImpl.h"
#include "framework/container/ContainerInterfaces.h"
#include "framework/document/ComHelpers.h"
#include "framework/stream/StreamClasses.h"
#include "framework/typed/TypedValue.h"
#include "kep/core/DynamicIdFactory.h"
#include "kep/framework/ObjectFactory.h"

namespace KEPCore {

using doc::As;

namespace {

// The version numbers written ahead of each block; Load and LoadMacros read them back into a
// discarded value without checking them.
constexpr std::int32_t kWindowsVersion = 2;
constexpr std::int32_t kWindowBlockVersion = 1;
constexpr std::int32_t kWindowRecordVersion = 1;
constexpr std::int32_t kMacrosVersion = 1;
constexpr std::int32_t kMacroBlockVersion = 1;
// On save the "ChildDocs" storage is created for exclusive writing, replacing any existing one; on
// load it is opened exclusively for reading.
constexpr DWORD kCreateChildDocs = STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_WRITE;
constexpr DWORD kOpenChildDocs = STGM_SHARE_EXCLUSIVE | STGM_READ;

// The framework's class object for the id, as interface I; null when there is no object factory or
// the factory gives nothing for the class.
template <class I>
rw::ComPtr<I> FrameworkClassObject(KEPId classId) {
  rw::ComPtr<I> result;
  if (IObjectFactory* factory = ObjectFactoryAccessor::Get()) {
    factory->GetClassObject(classId, I::kIid, rw::GetterAddRefs(result));
  }
  return result;
}

// Ends a queued macro's block after its first pass.
class PlayOnce : public rw::ComObjectRootEx<rw::SingleThreadModel>, public IMacroBlockTerminationCondition {
 public:
  // Asked after each pass, it ends the block on an odd pass: pass 0 gives 0 and the block goes on,
  // pass 1 gives 1 and ends it.
  HRESULT ShouldTerminate(std::int32_t pass, VARIANT_BOOL* terminate) override {
    if (terminate == nullptr) return E_POINTER;
    *terminate = static_cast<VARIANT_BOOL>(pass & 1);
    return S_OK;
  }

 protected:
  PlayOnce() = default;
  ~PlayOnce() = default;
  static auto InterfaceMap() { return rw::InterfaceMapOf<PlayOnce, IMacroBlockTerminationCondition>(); }
};

// E_FAIL when the binary output stream class is not available; otherwise the class's own result,
// with `out` replacing whatever stream it held.
HRESULT CreateElementStream(IStorage* storage, const char* name, rw::ComPtr<IBinOutStream>& out) {
  IBinOutStreamClass* streams = BinOutStreamClassAccessor::Get();
  if (streams == nullptr) return E_FAIL;
  return streams->CreateOnStorageElement(storage, KEP::String(name), rw::GetterAddRefs(out));
}

// The stream element when it opens and reads soundly; null otherwise. A fresh object registry is
// made first, as loading objects from the stream may need one.
rw::ComPtr<IBinInStream> OpenElementStream(IStorage* storage, const char* name) {
  IBinInStreamClass* streams = BinInStreamClassAccessor::Get();
  if (streams == nullptr) return nullptr;
  rw::ComPtr<IObjectMap> registry;
  if (IObjectFactory* factory = ObjectFactoryAccessor::Get()) {
    factory->CreateInstance(nullptr, DocumentClassIds::kStreamObjectMap, IObjectMap::kIid,
                            rw::GetterAddRefs(registry));
  }
  rw::ComPtr<IBinInStream> in;
  streams->CreateOnStorageElement(nullptr, storage, KEP::String(name), rw::GetterAddRefs(in));
  // A status other than S_OK, even a success code, counts as unsound and gives null.
  if (!in || in->GetStatus() != S_OK) return nullptr;
  return in;
}

// The stream's status once its last write is done (its tables are written when it is released).
HRESULT Finished(rw::ComPtr<IBinOutStream>& out) {
  // Releasing `out` here is what ends the stream, so callers can reuse the same pointer for the
  // next element; any failed status becomes E_FAIL.
  const HRESULT hr = out->GetStatus();
  out = nullptr;
  return FAILED(hr) ? E_FAIL : S_OK;
}

}  // namespace

// ---- WindowPositions ----

HRESULT WindowPositions::GetWindowPosition(WindowKey key, WindowRecord* out) {
  // A missing key gives E_FAIL and leaves *out unchanged.
  if (out == nullptr) return E_POINTER;
  auto found = mRecords.find(key);
  if (found == mRecords.end()) return E_FAIL;
  *out = found->second;
  return S_OK;
}

// Inserts the record or replaces the one already under the key; always S_OK.
HRESULT WindowPositions::SetWindowPosition(WindowKey key, const WindowRecord& record) {
  mRecords[key] = record;
  return S_OK;
}

bool WindowPositions::ApplyMessage(std::uint32_t message, WindowKey key, const std::int32_t* rectangle) {
  switch (message) {
    // The four values overwrite only the rectangle; a record made here keeps its default state.
    case kSetRectangle: {
      if (rectangle == nullptr) return false;
      WindowRecord& record = mRecords[key];
      record.r0 = rectangle[0];
      record.r1 = rectangle[1];
      record.r2 = rectangle[2];
      record.r3 = rectangle[3];
      return true;
    }
    // Only the open bit is cleared, so the last show state survives: a maximised record, kOpenBit
    // | 3, closes to 3, which RestoreViews skips.
    case kClosed:
      mRecords[key].state &= ~kOpenBit;
      return true;
    // Each show state sets the open bit with its own low code: 2 for minimised, 1 for normal, 3
    // for maximised.
    case kMinimised:
      mRecords[key].state = kOpenBit | 2u;
      return true;
    case kNormal:
      mRecords[key].state = kOpenBit | 1u;
      return true;
    case kMaximised:
      mRecords[key].state = kOpenBit | 3u;
      return true;
    default:
      return false;
  }
}

HRESULT WindowPositions::Save(IBinOutStream* out) const {
  // Two version longs, the count, then per entry the view class id, instance, a record version and
  // five longs; write errors show only in the final status.
  out->WriteLong(kWindowsVersion);
  out->WriteLong(kWindowBlockVersion);
  out->WriteLong(static_cast<std::int32_t>(mRecords.size()));
  for (const auto& [key, record] : mRecords) {
    out->WriteKEPId(key.viewClassId);
    out->WriteLong(static_cast<std::int32_t>(key.instance));
    out->WriteLong(kWindowRecordVersion);
    // The rectangle's middle values are stored crosswise.
    out->WriteLong(record.r0);
    out->WriteLong(record.r2);
    out->WriteLong(record.r1);
    out->WriteLong(record.r3);
    out->WriteLong(static_cast<std::int32_t>(record.state));
  }
  return out->GetStatus();
}

HRESULT WindowPositions::Load(IBinInStream* in) {
  // The leading version long is read before the map is emptied, so even a stream that fails at
  // once leaves no old records.
  std::int32_t ignored = 0;
  in->ReadLong(&ignored);
  mRecords.clear();
  std::int32_t count = 0;
  in->ReadLong(&ignored);
  in->ReadLong(&count);
  // A negative count becomes a large unsigned number (-1 gives 4294967295); the loop then ends at
  // the first failed read instead.
  const std::uint32_t entries = static_cast<std::uint32_t>(count);
  for (std::uint32_t i = 0; i < entries && in->GetStatus() == S_OK; ++i) {
    WindowKey key;
    WindowRecord record;
    std::int32_t instance = 0, state = 0;
    in->ReadKEPId(&key.viewClassId);
    in->ReadLong(&instance);
    in->ReadLong(&ignored);
    in->ReadLong(&record.r0);
    in->ReadLong(&record.r2);
    in->ReadLong(&record.r1);
    in->ReadLong(&record.r3);
    in->ReadLong(&state);
    if (in->GetStatus() != S_OK) break;  // a count the data cannot hold ends at the last whole entry
    key.instance = static_cast<std::uint32_t>(instance);
    record.state = static_cast<std::uint32_t>(state);
    mRecords[key] = record;
  }
  return in->GetStatus() == S_OK ? S_OK : E_FAIL;
}

// ---- CRootDocBase ----

KEP::HandlerTableEntry CRootDocBase::sRootTable[] = {
    KEP::MessageEntry<CRootDocBase, &CRootDocBase::OnWindowMessage>(&KEP::FixedId<kSetRectangle>, 0xFFFF),
    KEP::MessageEntry<CRootDocBase, &CRootDocBase::OnWindowMessage>(&KEP::FixedId<kClosed>, 0xFFFF),
    KEP::MessageEntry<CRootDocBase, &CRootDocBase::OnWindowMessage>(&KEP::FixedId<kMinimised>, 0xFFFF),
    KEP::MessageEntry<CRootDocBase, &CRootDocBase::OnWindowMessage>(&KEP::FixedId<kNormal>, 0xFFFF),
    KEP::MessageEntry<CRootDocBase, &CRootDocBase::OnWindowMessage>(&KEP::FixedId<kMaximised>, 0xFFFF),
    KEP::MessageEntry<CRootDocBase, &CRootDocBase::OnRunMacroMessage>(&KEP::FixedId<kRunMacro>, 0xFFFF),
    KEP::EndOfTable()};

KEP::HandlerTableEntry* CRootDocBase::FindEntry(const KEP::EventTrigger& trigger,
                                                KEP::EventHandlerBase** object) {
  // The root's own table is searched first, so its window and run-macro entries win over any base
  // entry for the same trigger.
  if (KEP::HandlerTableEntry* entry = FindIn(sRootTable, trigger, object)) return entry;
  return CDocBase::FindEntry(trigger, object);
}

void CRootDocBase::ForEachEntry(KEP::TableEntryAction& action) {
  // Visits the root's entries, then the base's, in the order FindEntry consults them.
  KEP::HandlerTable::ForEach(sRootTable, action);
  CDocBase::ForEachEntry(action);
}

// values[0] and values[1] form the window key, and for kSetRectangle values[2] to values[5] the
// rectangle: {7, 1, 10, 20, 300, 400} sets the rectangle of key {7, 1}. Shorter argument lists are
// ignored; the result is always 0.
std::int32_t CRootDocBase::OnWindowMessage(IMessage* message) {
  std::uint32_t id = 0;
  message->GetId(&id);
  rw::ComPtr<IMessageArguments> arguments = As<IMessageArguments>(message);
  const std::int32_t* values = nullptr;
  std::uint32_t count = 0;
  if (!arguments || FAILED(arguments->GetValues(&values, &count)) || values == nullptr || count < 2) return 0;
  if (id == kSetRectangle && count < 6) return 0;
  ApplyMessage(id, {static_cast<std::uint32_t>(values[0]), static_cast<std::uint32_t>(values[1])},
               values + 2);
  return 0;
}

// A message without arguments or text does nothing; the result is 0 whether or not a macro ran.
std::int32_t CRootDocBase::OnRunMacroMessage(IMessage* message) {
  rw::ComPtr<IMessageArguments> arguments = As<IMessageArguments>(message);
  rw::ComPtr<KEP::IOVAString> name;
  if (arguments) arguments->GetText(rw::GetterAddRefs(name));
  if (name) RunMacroByName(KEP::String(name.get()));
  return 0;
}

// ---- Macro commands ----

MacrosUIManagerEventSink::~MacrosUIManagerEventSink() {
  // The macro commands were made with the sink's command handler as owner: forget that pointer,
  // so that a command held elsewhere no longer calls the sink.
  ForgetCommandObject(static_cast<IKEPCommandHandler*>(this));
}

// The id is base << 16 | index (see RebuildMacroCommands), so the low 16 bits give the index: id
// 0x01230005 runs macro 5. After Forget the call does nothing.
std::int32_t MacrosUIManagerEventSink::ExecuteCommand(std::uint32_t id) {
  if (mDocument != nullptr) mDocument->RunMacroCommand(id & 0xFFFFu);
  return 0;
}

std::int32_t MacrosUIManagerEventSink::UpdateCommand(std::uint32_t, void* state) {
  // -1 is VARIANT_TRUE; a null state is skipped.
  if (auto* command = static_cast<KEP::CommandState*>(state)) command->Enable(-1);
  return 0;
}

// Called on every change to the macro container, so the command list is remade as a whole each
// time.
HRESULT MacrosUIManagerEventSink::Rebuild() {
  if (mDocument != nullptr) mDocument->RebuildMacroCommands();
  return 0;
}

CRootDocBase::CRootDocBase() {
  // Each document draws a fresh GUID, so its dynamic id, and with it the high half of its macro
  // command ids, is its own.
  GUID macroGroup{};
  CoCreateGuid(&macroGroup);
  DynamicIdFactoryAccessor::Get()->IdForGuid(&macroGroup, &mMacroCommandBase);
  // The sink keeps a raw pointer back to this document; ShutdownMacros calls Forget before
  // dropping the sink.
  mSink = rw::ComObject<MacrosUIManagerEventSink>::Create(this);
  if (MacroIndex() != nullptr) MacroIndex()->AddObserver(mSink.get());
}

CRootDocBase::~CRootDocBase() { ShutdownMacros(); }

// The command class's notifications are held during the rebuild and released at the end, so
// listeners see one change rather than one per command.
void CRootDocBase::RebuildMacroCommands() {
  IKEPCommandClass* commands = CommandClassAccessor::Get();
  if (commands != nullptr) commands->HoldNotifications();
  // Old commands are destroyed before new ones are made; a null macro makes no command but still
  // uses up its index.
  mMacroCommands.clear();
  const int count = mMacros.Count();
  for (int i = 0; i < count && mSink; ++i) {
    rw::ComPtr<IMacro> macro = mMacros.At(static_cast<std::uint32_t>(i));
    if (!macro) continue;
    rw::ComPtr<KEP::IOVAString> text;
    macro->GetCommandText(rw::GetterAddRefs(text));
    void* bitmap = nullptr;
    macro->GetBitmap(&bitmap);
    std::uint32_t packed = 0;
    macro->GetAccelerator(&packed);
    // For example, base 0x0123 and index 5 give 0x01230005.
    const std::uint32_t id =
        (static_cast<std::uint32_t>(mMacroCommandBase) << 16) | static_cast<std::uint32_t>(i);
    try {
      mMacroCommands.push_back(std::make_unique<KEP::Command>(
          id, text ? KEP::String(text.get()) : KEP::String(), KEP::Accelerator::FromPacked(packed),
          reinterpret_cast<rw::BitmapHandle>(bitmap), nullptr, nullptr, nullptr, nullptr,
          static_cast<IKEPCommandHandler*>(mSink.get())));
    } catch (const std::bad_alloc&) {
      // On allocation failure the list keeps the commands made so far, and notifications are still
      // released below.
      break;
    }
  }
  if (commands != nullptr) commands->ReleaseNotifications();
}

void CRootDocBase::RunMacroCommand(std::uint32_t index) {
  // No macro at the index, or one without a name, sends nothing.
  rw::ComPtr<IMacro> macro = mMacros.At(index);
  rw::ComPtr<KEP::IOVAString> name;
  if (macro) macro->GetName(rw::GetterAddRefs(name));
  if (!name) return;
  const KEP::TypedValue value = KEP::TypedValue::FromString(KEP::String(name.get()));
  // This document handles the message: the macro is one of its own. (Its sender's target is the
  // tree's top, which would hand the message to whichever root document is active.) A handler
  // registered with the message processor still sees it first.
  SendNewMessage(static_cast<KEP::MessageHandler*>(this), KEP::MessageDescriptor{kRunMacro, &value}, 0);
}

void CRootDocBase::Initialise(IDocManager* manager, IDocumentClass* documentClass, IDocumentSite* site) {
  // The companion gets OuterUnknown as its outer, so its interfaces are reached through the client
  // document; if it cannot be made, mCompanion stays null and no error is reported.
  CDocBase::Initialise(manager, documentClass, site);
  if (rw::ComPtr<IGenericClassObject> companion =
          FrameworkClassObject<IGenericClassObject>(DocumentClassIds::kCompanion);
      companion && OuterUnknown() != nullptr) {
    companion->CreateInstance(OuterUnknown(), IID_IUnknown, rw::GetterAddRefs(mCompanion));
  }
}

// The caller gets its own reference; E_FAIL when the index is missing or is no container.
HRESULT CRootDocBase::GetMacros(IContainer** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  rw::ComPtr<IContainer> container = As<IContainer>(MacroIndex());
  if (!container) return E_FAIL;
  *out = container.get();
  container.get()->AddRef();
  return S_OK;
}

HRESULT CRootDocBase::GetMacroManager(IUnknown** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  // The manager is made on the first request and kept, so later calls hand out the same object
  // until Close releases it.
  if (!mMacroManager) {
    rw::ComPtr<IMacroManagerClass> managers =
        FrameworkClassObject<IMacroManagerClass>(DocumentClassIds::kMacroManager);
    if (!managers) return E_FAIL;
    managers->CreateManager(Self(), rw::GetterAddRefs(mMacroManager));
    if (!mMacroManager) return E_FAIL;
  }
  *out = mMacroManager.get();
  mMacroManager.get()->AddRef();
  return S_OK;
}

HRESULT CRootDocBase::PlayMacro(IUnknown* macro) {
  rw::ComPtr<IMacroPlay> play = As<IMacroPlay>(macro);
  if (!play) return 0;
  rw::ComPtr<IMacroPlayer> player = FrameworkClassObject<IMacroPlayer>(DocumentClassIds::kMacroPlayer);
  if (!player) return 0;
  VARIANT_BOOL busy = 0;
  player->IsBusy(&busy);
  if (busy != 0) {
    rw::ComPtr<IMacroBlockTerminationCondition> once;
    try {
      once = rw::ComObject<PlayOnce>::Create();
    } catch (const std::bad_alloc&) {
      // If the condition cannot be allocated, the request is dropped and 0 is returned.
      return 0;
    }
    player->Queue(play.get(), once.get());
    return 1;
  }
  player->Play(play.get(), nullptr);
  return 0;
}

bool CRootDocBase::RunMacroByName(const KEP::String& name) {
  // A missing recorder also stops the run, so running a macro by name needs the recorder class
  // registered.
  rw::ComPtr<IMacroRecorder> recorder =
      FrameworkClassObject<IMacroRecorder>(DocumentClassIds::kMacroRecorder);
  std::int32_t state = 0;
  if (!recorder || FAILED(recorder->GetState(&state)) || state != 0) return false;
  const int count = mMacros.Count();
  for (int i = 0; i < count; ++i) {
    rw::ComPtr<IMacro> macro = mMacros.At(static_cast<std::uint32_t>(i));
    rw::ComPtr<KEP::IOVAString> itsName;
    if (macro) macro->GetName(rw::GetterAddRefs(itsName));
    // The first match in container order wins, even if later macros have the same name in other
    // letter case.
    if (itsName && KEP::String(itsName.get()).IsEqualNoCase(name)) {
      PlayMacro(macro.get());
      return true;
    }
  }
  return false;
}

void CRootDocBase::ShutdownMacros() {
  // The flag makes shutdown run once, though both Close and the destructor call it.
  if (mMacrosClosed) return;
  mMacrosClosed = true;
  // The observer is removed before Clear, so no change notice from the clearing reaches the sink
  // and rebuilds commands during shutdown.
  if (MacroIndex() != nullptr && mSink) MacroIndex()->RemoveObserver(mSink.get());
  if (MacroIndex() != nullptr) MacroIndex()->Clear();
  // The commands go before the sink is told to forget the document.
  mMacroCommands.clear();
  if (mSink) mSink->Forget();
  mSink = nullptr;
}

HRESULT CRootDocBase::Close() {
  if (IsClosed()) return S_OK;
  // Keeps the outer object alive while the base closes, since releases made during closing could
  // otherwise destroy this document mid-call.
  rw::ComPtr<IUnknown> holdOuter(OuterUnknown());
  CDocBase::Close();
  ShutdownMacros();
  mMacroManager = nullptr;
  return S_OK;
}

HRESULT CRootDocBase::SaveMacros(IBinOutStream* out) {
  out->WriteLong(kMacrosVersion);
  out->WriteLong(kMacroBlockVersion);
  // The two version longs are written even when the index has no persist interface and E_FAIL
  // follows.
  rw::ComPtr<IPersistObject> persist = As<IPersistObject>(MacroIndex());
  if (!persist) return E_FAIL;
  return persist->Save(out);
}

void CRootDocBase::LoadMacros(IBinInStream* in) {
  std::int32_t ignored = 0;
  // Both version longs are skipped unchecked; with no index nothing more is read.
  in->ReadLong(&ignored);
  in->ReadLong(&ignored);
  if (MacroIndex() == nullptr) return;
  MacroIndex()->Clear();
  if (rw::ComPtr<IPersistObject> persist = As<IPersistObject>(MacroIndex())) persist->Load(in);
}

HRESULT CRootDocBase::SaveToStorage(IStorage* storage) {
  if (storage == nullptr) return E_POINTER;
  // kAboutToSave is fired only while no suspension is counted (count 0 or below).
  if (mSuspendCount <= 0) Fire(DocumentEvents::kAboutToSave, 0);
  try {
    rw::ComPtr<IBinOutStream> out;
    // Each element is finished before the next is created, since the streams share `out`.
    HRESULT hr = CreateElementStream(storage, "WindS", out);
    if (FAILED(hr)) return hr;
    if (FAILED(WindowPositions::Save(out.get())) || FAILED(Finished(out))) return E_FAIL;

    if (rw::ComPtr<IPersistObject> settings = Outer<IPersistObject>()) {
      hr = CreateElementStream(storage, "DocSettings", out);
      if (FAILED(hr)) return hr;
      hr = settings->Save(out.get());
      // The stream is finished even when the settings' Save failed, so it is released before
      // returning.
      if (FAILED(Finished(out)) || FAILED(hr)) return E_FAIL;
    }

    hr = CreateElementStream(storage, "Macros", out);
    if (FAILED(hr)) return hr;
    hr = SaveMacros(out.get());
    if (FAILED(Finished(out)) || FAILED(hr)) return E_FAIL;

    // A "ChildDocs" storage that cannot be made does not stop the save.
    rw::ComPtr<IStorage> childDocs;
    storage->CreateStorage(u"ChildDocs", kCreateChildDocs, rw::GetterAddRefs(childDocs));
    // The list is copied so the loop runs over a fixed set of children; the first child save that
    // fails ends the save with E_FAIL.
    const auto children = Documents();
    for (const auto& child : children) {
      if (rw::ComPtr<IChildDocumentStorage> childStorage = As<IChildDocumentStorage>(child.get())) {
        if (FAILED(childStorage->SaveChild(storage))) return E_FAIL;
      }
    }
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT CRootDocBase::LoadFromStorage(IStorage* storage) {
  // A null storage means nothing to load, not an error.
  if (storage == nullptr) return S_OK;
  try {
    // Each part stands alone: a missing or unsound stream leaves that part as it was, and Load's
    // own result is not checked.
    if (rw::ComPtr<IBinInStream> in = OpenElementStream(storage, "WindS")) WindowPositions::Load(in.get());
    if (rw::ComPtr<IBinInStream> in = OpenElementStream(storage, "DocSettings")) {
      if (rw::ComPtr<IPersistObject> settings = Outer<IPersistObject>()) settings->Load(in.get());
    }
    if (rw::ComPtr<IBinInStream> in = OpenElementStream(storage, "Macros")) LoadMacros(in.get());
    rw::ComPtr<IStorage> childDocs;
    // Child documents load only when "ChildDocs" opens; each child's result is ignored.
    if (SUCCEEDED(storage->OpenStorage(u"ChildDocs", kOpenChildDocs, rw::GetterAddRefs(childDocs)))) {
      const auto children = Documents();
      for (const auto& child : children) {
        if (rw::ComPtr<IChildDocumentStorage> childStorage = As<IChildDocumentStorage>(child.get())) {
          childStorage->LoadChild(storage);
        }
      }
    }
  } catch (const std::bad_alloc&) {
    // Loading is never reported as failing; what was read stays.
  }
  return S_OK;
}

HRESULT CRootDocBase::RestoreViews() {
  bool opened = false;
  // The records are copied, so that window messages sent while views open, which may change the
  // map, do not disturb the loop.
  const auto records = Records();
  for (const auto& [key, record] : records) {
    if ((record.state & kOpenBit) == 0) continue;
    rw::ComPtr<IDocView> view;
    OpenViewInDefaultFrame(key.viewClassId, rw::GetterAddRefs(view));
    if (view) opened = true;
  }
  if (!opened) CreateDefaultView();
  return S_OK;
}

}  // namespace KEPCore
