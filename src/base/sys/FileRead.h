// The program's bounded whole-file reader, sys::ReadWholeFile. It lives in the platform layer so
// that structured storage (below the base library) reads compound files with the same bound and
// the same refusals as every other reader of outside files.
#pragma once

#include "platform/FileRead.h"
