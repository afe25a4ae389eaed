// The framework's one recursive lock and the identity of the framework's own thread. Fixture
// classes are built on the cloud synchronisation thread as well as on the GUI thread, so the
// shared tables of the component runtime (event map, dynamic ids, the debug event source, the
// object factory's registrations and the object registries) are guarded by this lock. Calls out
// to observers, handlers and class objects are made with the lock released wherever the table
// allows it, so that a callee may call back on any thread.
#pragma once

#include <mutex>

namespace KEPCore {

// The process-wide recursive mutex that guards the framework's shared tables.
std::recursive_mutex& FrameworkMutex();

// True on the thread that called CreateFramework (and on every thread while no framework runs).
// Work that must stay on the framework's own thread, such as applying the event map's pending
// attachments, checks this first.
bool IsFrameworkThread();

// Records the calling thread as the framework's own thread; CreateFramework calls it, and
// ShutdownFramework forgets the thread again (ClearFrameworkThread).
void SetFrameworkThread();
void ClearFrameworkThread();

}  // namespace KEPCore
