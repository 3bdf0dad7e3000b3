// The sign-in of an OAuth 2.0 account (RFC 8252): a loopback listener on
// 127.0.0.1 on a port the system picks, the provider's page in the user's
// default browser, and the one request on the redirect path that brings the
// code back. The listener lives only for the sign-in, at most 5 minutes, on
// a thread of its own, so that nothing of it waits on the host's thread or
// holds the engine's wait; it takes exactly one request on the redirect
// path and is closed. The code goes to the account's connection, where the
// worker exchanges it on the engine; the page the browser shows tells how
// that ended.
#pragma once

#include <string>

// Starts the sign-in of the account with `address` (host's thread; returns
// at once). A sign-in under way ends first. False with the words when it
// cannot start (no such account, not an OAuth 2.0 account, no client id,
// no listener); what goes wrong later is told on the entry's tooltip.
bool start_sign_in(const char* address, std::string& words);

// Ends the sign-in under way, if any: its listener closed, its thread
// waited for ("stop", "unload").
void end_sign_in();
