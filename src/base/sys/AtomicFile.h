// The program's whole-file replacement, sys::WriteFileAtomically. It lives in the platform layer
// so that structured storage (below the base library) saves the same way as every other file.
#pragma once

#include "platform/AtomicFile.h"
