// The "trace.ini" a first run writes at exit: every group of the program (the base library's
// eight and the fixture library's two, whose implicit parents are created off) in byte order.
#pragma once

namespace rw::test {

inline constexpr char kFirstRunTraceIni[] =
    "[tracegroups]\r\n"
    "Global = true\r\n"
    "app = true\r\n"
    "bootlog = true\r\n"
    "keplib = true\r\n"
    "module = true\r\n"
    "netlib = true\r\n"
    "syslib = true\r\n"
    "tw = false\r\n"
    "tw.fixlib = false\r\n"
    "tw.fixlib.cloud = true\r\n"
    "tw.fixlib.localdb = true\r\n"
    "utillib = true\r\n"
    "\r\n";

}  // namespace rw::test
