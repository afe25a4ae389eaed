// The report of a framework service that the program asks for but that no component provides
// (the message dispatcher, the explorer service): the call that needed it fails with
// CLASS_E_CLASSNOTAVAILABLE and says so in the "keplib" trace group.
#pragma once

#include "platform/Com.h"

namespace KEP {

// Writes "<service> is not available: <call> not done" as a warning and answers
// CLASS_E_CLASSNOTAVAILABLE.
HRESULT ReportMissingService(const char* service, const char* call);

}  // namespace KEP
