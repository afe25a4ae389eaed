// A program of the ThreadSanitizer build that makes one race of our own code, named by its one
// argument, and otherwise ends with status 0. Its parent (tests/tsan) checks that the sanitizer
// reports the race and ends the program with its status: the settings compiled into every
// program (support/TsanOptions.cpp) must leave our own races visible.
//
// Every race here is between two threads of ours that overlap: they meet through relaxed atomic
// operations only, which order no other access for the sanitizer, and then both touch gShared.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QObject>
#include <QThread>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>

namespace {

// The int every race is on.
int gShared = 0;

// How many threads have come to the meeting point, and whether the thread that keeps touching
// gShared may stop. Relaxed operations only: they order nothing for the sanitizer.
std::atomic<int> gArrived{0};
std::atomic<bool> gStop{false};

// Comes to the meeting point and waits (at most 10 s) until `count` threads are there, so that
// what each does next overlaps.
void MeetTheOthers(int count) {
  gArrived.fetch_add(1, std::memory_order_relaxed);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (gArrived.load(std::memory_order_relaxed) < count && std::chrono::steady_clock::now() < end)
    std::this_thread::yield();
}

// The body of both threads of a plain race: meet, then add to gShared without a lock.
void AddToTheIntWithoutALock() {
  MeetTheOthers(2);
  for (int i = 0; i < 1000; ++i) ++gShared;
}

// Touches gShared once without a lock, having met the thread that races with it, then waits
// (at most 10 s) until told to stop. The sanitizer reports a race only when it can restore the stack
// of the earlier access from the thread's recent history, which a long loop of accesses would
// overwrite: so one access, and a wait that records little.
void TouchTheIntOnceAndWait() {
  MeetTheOthers(2);
  ++gShared;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!gStop.load(std::memory_order_relaxed) && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Runs `race` on this thread while another thread of ours touches gShared.
void RaceWithAnotherThread(const std::function<void()>& race) {
  std::thread other(TouchTheIntOnceAndWait);
  MeetTheOthers(2);
  race();
  gStop.store(true, std::memory_order_relaxed);
  other.join();
}

int TwoStdThreads() {
  std::thread first(AddToTheIntWithoutALock);
  std::thread second(AddToTheIntWithoutALock);
  first.join();
  second.join();
  return 0;
}

int TwoQThreads() {
  std::unique_ptr<QThread> first(QThread::create(AddToTheIntWithoutALock));
  std::unique_ptr<QThread> second(QThread::create(AddToTheIntWithoutALock));
  first->start();
  second->start();
  const bool ended = first->wait(QDeadlineTimer(30000)) && second->wait(QDeadlineTimer(30000));
  if (!ended) {
    std::fputs("the threads did not end within 30 s\n", stderr);
    std::_Exit(3);  // a running QThread must not be destroyed
  }
  return 0;
}

// A value captured by a functor connection; its destructor writes gShared.
struct WritesTheIntWhenDestroyed {
  ~WritesTheIntWhenDestroyed() { ++gShared; }
};

// A sender with a functor connection whose captured value is destroyed by `drop` while another
// thread of ours touches gShared. The connection is made before that thread starts, so only the
// destruction of the connection's own copy can race.
int DestroyTheCapturedValue(
    const std::function<void(std::unique_ptr<QObject>&, QMetaObject::Connection&)>& drop) {
  auto sender = std::make_unique<QObject>();
  QMetaObject::Connection connection =
      QObject::connect(sender.get(), &QObject::objectNameChanged, [value = WritesTheIntWhenDestroyed()] {});
  RaceWithAnotherThread([&] { drop(sender, connection); });
  return 0;
}

// A value captured by a functor invoked through QMetaObject::invokeMethod; its move writes gShared.
struct WritesTheIntWhenMoved {
  WritesTheIntWhenMoved() = default;
  WritesTheIntWhenMoved(WritesTheIntWhenMoved&&) noexcept { ++gShared; }
  WritesTheIntWhenMoved(const WritesTheIntWhenMoved&) = delete;
};

// The functor is moved into the slot object that invokeMethod builds while another thread of ours
// touches gShared. The queued call is never run: the receiver goes with the program.
int MoveTheCapturedValueIntoInvokeMethod() {
  QObject receiver;
  RaceWithAnotherThread([&] {
    QMetaObject::invokeMethod(
        &receiver, [value = WritesTheIntWhenMoved()] {}, Qt::QueuedConnection);
  });
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  const char* race = argc == 2 ? argv[1] : "";
  if (std::strcmp(race, "std-threads") == 0) return TwoStdThreads();
  if (std::strcmp(race, "qthreads") == 0) return TwoQThreads();
  if (std::strcmp(race, "destructor-at-disconnect") == 0)
    return DestroyTheCapturedValue([](std::unique_ptr<QObject>&, QMetaObject::Connection& connection) {
      QObject::disconnect(connection);
    });
  if (std::strcmp(race, "destructor-at-sender-deletion") == 0)
    return DestroyTheCapturedValue(
        [](std::unique_ptr<QObject>& sender, QMetaObject::Connection&) { sender.reset(); });
  if (std::strcmp(race, "move-in-invoke-method") == 0) return MoveTheCapturedValueIntoInvokeMethod();
  std::fprintf(stderr,
               "usage: %s std-threads|qthreads|destructor-at-disconnect|destructor-at-sender-deletion|"
               "move-in-invoke-method\n",
               argv[0]);
  return 2;
}
