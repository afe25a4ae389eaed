// The access rule: whether the signed-in account is privileged (may use the cloud administration
// commands and change fixtures other users own) or standard. The state is process-wide so that
// the editor panes and node actions can ask for it without a reference to the main window; the
// shell decides it at every cloud connection. It lives with the editor because the editor is the
// lowest layer that asks for it; nothing below needs it, and the shell above sets it.
#pragma once

#include <set>
#include <string>

// True when the privileged state is 1 (a privileged account connected last).
bool IsPrivilegedUser();
// True when the privileged state is 0: before the first cloud connection, and after a connection
// of an account that is not on the privileged list.
bool IsStandardUser();

// Decides the privileged state for the account that has just connected: 1 when its e-mail text is
// on the list (compared exactly, letter case included), else 0. Returns the new state as a bool.
// An empty list makes every account standard. GUI thread only.
bool DecidePrivilegedState(const std::string& accountEmail, const std::set<std::string>& privilegedAccounts);
