// Executing, undoing and redoing actions, the history's position and the executor's trace line.
#include "framework/executor/Executor.h"

#include <mutex>
#include <string>

#include "base/sys/Trace.h"
#include "kep/core/Diagnostics.h"
#include "kep/framework/ClassObject.h"
#include "platform/ComPtr.h"

namespace KEPCore {

namespace {

// The executor's class object (class id 0x8000001E) is the eighth of the framework's core classes.
constexpr int kExecutorClassOrder = 8;
RegisterCoreClass<KEPClass<KEPExecutor>> sExecutorClass(kExecutorClassOrder);

// "Executing " and the action's name: handed to the framework's diagnostics under the
// diagnostic-text lock, then recorded in the "keplib" trace group at level 3 (after the lock is
// given back, so that the trace locks are never taken inside it).
void TraceExecuting(const KEP::String& name) {
  const std::string text = "Executing " + name.AsNarrow();
  {
    std::lock_guard lock(KEP::DiagTextLock());
    KEP::DiagStream() << text << std::ends;
    KEP::PostDiagnosticText(KEP::DiagText());
  }
  gTraceKepLib.WriteLine(3, text);
}

}  // namespace

class Executor::BusyScope {
 public:
  explicit BusyScope(Executor& executor) : mExecutor(executor) { executor.mBusy = true; }
  ~BusyScope() { mExecutor.mBusy = false; }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;

 private:
  Executor& mExecutor;
};

Executor::Executor() : mHistory(64, 0, 0, true, true) {}

Executor::~Executor() { Clear(); }

HRESULT Executor::Execute(KEP::IAction* action) {
  if (action == nullptr) return S_OK;
  rw::ComPtr<KEP::IAction> hold(action);
  if (mPending) {
    PendingFlushHook();
    mPending = false;
  }
  VARIANT_BOOL modified = 0;
  HRESULT hr;
  {
    BusyScope busy(*this);
    KEP::IOVAString* text = nullptr;
    KEP::String name;
    if (SUCCEEDED(action->GetName(&text)) && text != nullptr) name.Attach(text);
    TraceExecuting(name);
    hr = action->Do(&modified);
  }
  if (FAILED(hr) || hr == S_FALSE) return S_FALSE;
  mHistory.SetCount(mPosition);
  mHistory.Add(action);
  mPosition = mHistory.Count();
  ModifiedBitsHook(1);
  if (modified != 0) ModifiedHook();
  return S_FALSE;
}

HRESULT Executor::Undo() {
  if (!CanUndo()) return E_FAIL;
  --mPosition;
  rw::ComPtr<KEP::IAction> action(mHistory[mPosition]);
  VARIANT_BOOL modified = 0;
  {
    BusyScope busy(*this);
    action->Undo(&modified);
  }
  if (modified != 0) ModifiedHook();
  return S_OK;
}

HRESULT Executor::Redo() {
  if (!CanRedo()) return E_FAIL;
  rw::ComPtr<KEP::IAction> action(mHistory[mPosition]);
  VARIANT_BOOL modified = 0;
  {
    BusyScope busy(*this);
    action->Do(&modified);
    ++mPosition;
  }
  ModifiedBitsHook(1);
  if (modified != 0) ModifiedHook();
  return S_OK;
}

HRESULT Executor::CannotUndo() { return CanUndo() ? S_OK : S_FALSE; }

HRESULT Executor::CannotRedo() { return CanRedo() ? S_OK : S_FALSE; }

HRESULT Executor::Clear() {
  mHistory.SetCount(0);
  mPosition = 0;
  return S_OK;
}

HRESULT Executor::GetUndoName(KEP::IOVAString** name) {
  if (name == nullptr) return E_POINTER;
  *name = nullptr;
  if (!CanUndo()) return S_FALSE;
  return mHistory[mPosition - 1]->GetName(name);
}

HRESULT Executor::GetRedoName(KEP::IOVAString** name) {
  if (name == nullptr) return E_POINTER;
  *name = nullptr;
  if (!CanRedo()) return S_FALSE;
  return mHistory[mPosition]->GetName(name);
}

HRESULT Executor::SetPending(VARIANT_BOOL pending) {
  mPending = pending != 0;
  return S_OK;
}

}  // namespace KEPCore
