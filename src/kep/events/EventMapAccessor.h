// KEPEventMapAccessor: how every part of the program reaches the framework's event map. The
// framework installs its event map when it starts and resets the accessor when it shuts down.
#pragma once

#include "kep/events/IKEPEventMap.h"

class KEPEventMapAccessor {
 public:
  // The installed event map, no reference added; null before the framework starts and after it
  // shuts down. Safe to call from any thread.
  static IKEPEventMap* Get();

  // Makes `map` the answer of Get. No reference is held: the framework keeps the map alive until
  // it calls Reset.
  static void Install(IKEPEventMap* map);
  // Makes Get answer null again.
  static void Reset();
};
