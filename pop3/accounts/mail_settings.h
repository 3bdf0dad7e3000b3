// pop3.ini: the two switches and every account not removed, the password
// scrambled, the free texts percent-encoded.
#pragma once

// Reads pop3.ini into the switches and the accounts (found ones refreshed).
void load_settings();

// Writes pop3.ini from the switches and the account list.
void save_settings();
