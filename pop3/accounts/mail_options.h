// The two global switches of the mail checker, set from pop3.ini and by the
// preferences page on the host's thread and read by the worker.
#pragma once

#include "pop3/accounts/mail_account.h"
#include "pop3/oauth/oauth_provider.h"

extern SharedInt g_useAlert;     // new mail raises a tray alert
extern SharedInt g_useSection;   // accounts are shown in the contact list
extern SharedInt g_idleRenewal;  // seconds an IMAP IDLE lasts before it is renewed
// The `[pop3]` keys that point OAuth 2.0 at another registration or server
// (oauth_microsoft_client_id, ...); under the list lock.
extern OAuthOverrides g_oauthOverrides;

// Seconds a sign-in's listener waits for the browser (`oauth_sign_in_seconds`
// in [pop3], 10 to 300; written back only when the file has one).
extern SharedInt g_signInSeconds;
constexpr std::int32_t kSignInSeconds = 300;
constexpr std::int32_t checked_sign_in_seconds(std::int32_t seconds) {
    return seconds < 10 ? 10 : seconds > kSignInSeconds ? kSignInSeconds : seconds;
}
