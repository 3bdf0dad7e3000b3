#include "pop3/prefs/account_dialog.h"

#include <commdlg.h>

#include <optional>
#include <string>
#include <variant>

#include "frame/host/frame_state.h"
#include "frame/host/host_dialog.h"
#include "pop3/accounts/mail_list_lock.h"
#include "pop3/accounts/mail_options.h"
#include "pop3/accounts/mail_protocol.h"
#include "pop3/accounts/mail_secrets.h"
#include "pop3/accounts/sign_in_flow.h"
#include "pop3/prefs/account_book.h"
#include "pop3/prefs/account_fields.h"
#include "pop3/resources/resource.h"
#include "pop3/shown/mail_texts.h"

namespace {

constexpr int kFieldSize = 1024;
constexpr int kProgramPathSize = 260;

INT_PTR CALLBACK account_dialog_proc(HWND dialog, UINT message, WPARAM wParam, LPARAM);

HWND open_account_dialog(HWND page) {
    return create_host_dialog(g_frame.instance, IDD_ACCOUNT, page, account_dialog_proc);
}

void show_account_dialog(HWND dialog, int focusId) {
    SetFocus(GetDlgItem(dialog, focusId));
    ShowWindow(dialog, SW_SHOW);
}

// ---- The server type, the port and the security choice ----
//
// The choice (none, TLS from the first byte, STARTTLS) follows the port (TLS
// on the type's TLS port, 995 or 993, none on any other) until the user
// chooses; from then on it says what the user chose. In a new account the
// port follows the type and the choice (110 or 995, 143 or 993; STARTTLS
// speaks on 110 or 143) until the user types one; an account's port that
// Edit shows is the user's own and stays. Whether each still follows is the
// dialog's own word (DWLP_USER), beside the mark that the dialog is setting
// the port itself, which no one typed.

constexpr LONG_PTR kChoiceFollowsPort = 1;
constexpr LONG_PTR kPortFollowsType = 2;
constexpr LONG_PTR kSettingPort = 4;
// A provider's choice fills its server and port, each until the user types
// one in this dialog.
constexpr LONG_PTR kServerTyped = 8;
constexpr LONG_PTR kSettingServer = 16;
constexpr LONG_PTR kPortTyped = 32;

bool dialog_flag(HWND dialog, LONG_PTR flag) { return (GetWindowLongPtrA(dialog, DWLP_USER) & flag) != 0; }

void set_dialog_flag(HWND dialog, LONG_PTR flag, bool on) {
    const LONG_PTR flags = GetWindowLongPtrA(dialog, DWLP_USER);
    SetWindowLongPtrA(dialog, DWLP_USER, on ? flags | flag : flags & ~flag);
}

void set_choice_follows_port(HWND dialog, bool follows) { set_dialog_flag(dialog, kChoiceFollowsPort, follows); }

bool choice_follows_port(HWND dialog) { return dialog_flag(dialog, kChoiceFollowsPort); }

constexpr const char* kServerTypes[] = {"POP3", "IMAP"};  // in MailProtocol's order

void fill_server_types(HWND dialog, MailProtocol chosen) {
    for (const char* type : kServerTypes)
        SendDlgItemMessageA(dialog, IDC_SERVER_TYPE, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(type));
    SendDlgItemMessageA(dialog, IDC_SERVER_TYPE, CB_SETCURSEL, static_cast<WPARAM>(chosen), 0);
}

MailProtocol chosen_protocol(HWND dialog) {
    return SendDlgItemMessageA(dialog, IDC_SERVER_TYPE, CB_GETCURSEL, 0, 0) == 1 ? MailProtocol::Imap
                                                                                 : MailProtocol::Pop3;
}

// The labels say which server and whose user name: "POP3 ..." or "IMAP ...".
void labels_follow_type(HWND dialog) {
    const char* type = kServerTypes[static_cast<int>(chosen_protocol(dialog))];
    SetDlgItemTextA(dialog, IDC_USERNAME_LABEL, (std::string(type) + " &User Name:").c_str());
    SetDlgItemTextA(dialog, IDC_SERVER_LABEL, (std::string(type) + " &Server Name:").c_str());
}

constexpr const char* kTlsChoices[] = {"None", "TLS", "STARTTLS"};  // in TlsChoice's order

void fill_tls_choices(HWND dialog, TlsChoice chosen) {
    for (const char* choice : kTlsChoices)
        SendDlgItemMessageA(dialog, IDC_TLS_CHOICE, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(choice));
    SendDlgItemMessageA(dialog, IDC_TLS_CHOICE, CB_SETCURSEL, static_cast<WPARAM>(chosen), 0);
}

void choose_tls(HWND dialog, TlsChoice choice) {
    SendDlgItemMessageA(dialog, IDC_TLS_CHOICE, CB_SETCURSEL, static_cast<WPARAM>(choice), 0);
}

TlsChoice chosen_tls(HWND dialog) {
    const LRESULT index = SendDlgItemMessageA(dialog, IDC_TLS_CHOICE, CB_GETCURSEL, 0, 0);
    return index == CB_ERR ? TlsChoice::None : tls_choice_of(static_cast<int>(index));
}

// ---- The sign-in: the password, or a provider's page ----

constexpr const char* kSignIns[] = {"Password", "Microsoft (Outlook.com, Microsoft 365)", "Google (Gmail)"};

int chosen_sign_in(HWND dialog) {
    const LRESULT chosen = SendDlgItemMessageA(dialog, IDC_SIGN_IN, CB_GETCURSEL, 0, 0);
    return chosen == 1 || chosen == 2 ? static_cast<int>(chosen) : 0;
}

OAuthProvider provider_of(int signIn) {
    return signIn == 1 ? OAuthProvider::Microsoft : signIn == 2 ? OAuthProvider::Google : OAuthProvider::None;
}

// A provider's sign-in has no password and a "Sign in..." button; a build
// (or file) without the provider's client id says so below.
void show_sign_in_choice(HWND dialog) {
    const int signIn = chosen_sign_in(dialog);
    EnableWindow(GetDlgItem(dialog, IDC_PASSWORD), signIn == 0);
    ShowWindow(GetDlgItem(dialog, IDC_SIGN_IN_NOW), signIn == 0 ? SW_HIDE : SW_SHOW);
    std::string note;
    if (signIn != 0) {
        OAuthClient client;
        {
            MailListLock lock;
            client = oauth_client(provider_of(signIn), g_oauthOverrides);
        }
        note = missing_registration_words(client);
        if (!note.empty()) note += ".";
    }
    SetDlgItemTextA(dialog, IDC_SIGN_IN_NOTE, note.c_str());
    EnableWindow(GetDlgItem(dialog, IDC_SIGN_IN_NOW), signIn != 0 && note.empty());
}

void fill_sign_ins(HWND dialog, OAuthProvider chosen) {
    for (const char* choice : kSignIns)
        SendDlgItemMessageA(dialog, IDC_SIGN_IN, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(choice));
    const int index = chosen == OAuthProvider::Microsoft ? 1 : chosen == OAuthProvider::Google ? 2 : 0;
    SendDlgItemMessageA(dialog, IDC_SIGN_IN, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    show_sign_in_choice(dialog);
}

// The provider's server, TLS from the first byte and its port, each unless
// the user typed one of their own.
void provider_servers_follow(HWND dialog) {
    const ProviderServer server = provider_server(chosen_sign_in(dialog), static_cast<int>(chosen_protocol(dialog)));
    if (server.serverName.empty()) return;
    if (!dialog_flag(dialog, kServerTyped)) {
        set_dialog_flag(dialog, kSettingServer, true);
        SetDlgItemTextA(dialog, IDC_SERVER_NAME, server.serverName.c_str());
        set_dialog_flag(dialog, kSettingServer, false);
    }
    if (!dialog_flag(dialog, kPortTyped)) {
        choose_tls(dialog, TlsChoice::FromFirstByte);
        set_dialog_flag(dialog, kSettingPort, true);
        SetDlgItemInt(dialog, IDC_PORT, static_cast<UINT>(server.port), FALSE);
        set_dialog_flag(dialog, kSettingPort, false);
    }
}

// The port the type and the choice call for, unless the user typed one.
void port_follows(HWND dialog) {
    if (!dialog_flag(dialog, kPortFollowsType)) return;
    set_dialog_flag(dialog, kSettingPort, true);
    SetDlgItemInt(dialog, IDC_PORT, static_cast<UINT>(default_port(chosen_protocol(dialog), chosen_tls(dialog))),
                  FALSE);
    set_dialog_flag(dialog, kSettingPort, false);
}

std::string field_text(HWND dialog, int id) {
    char text[kFieldSize] = {};
    GetDlgItemTextA(dialog, id, text, kFieldSize);
    std::string value;
    value.reserve(kFieldSize);  // one buffer: no copy of a secret left by growing
    value = text;
    wipe_secret(text, sizeof text);
    return value;
}

void on_port_changed(HWND dialog) {
    if (!dialog_flag(dialog, kSettingPort)) {
        set_dialog_flag(dialog, kPortFollowsType, false);
        set_dialog_flag(dialog, kPortTyped, true);
    }
    if (!choice_follows_port(dialog)) return;
    const bool tls = tls_by_default(chosen_protocol(dialog), field_text(dialog, IDC_PORT).c_str());
    choose_tls(dialog, tls ? TlsChoice::FromFirstByte : TlsChoice::None);
}

void set_field(HWND dialog, int id, const std::optional<std::string>& text) {
    if (text) SetDlgItemTextA(dialog, id, text->c_str());
}

// The field an error is about gets the focus, its text selected for typing over.
void focus_field(HWND dialog, int id) {
    HWND control = GetDlgItem(dialog, id);
    if (control == nullptr || !IsWindowEnabled(control)) return;
    SendMessageA(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control), TRUE);
    SendMessageA(control, EM_SETSEL, 0, -1);
}

// The control of each field a rule may refuse.
int field_control(AccountField field) {
    switch (field) {
    case AccountField::Address: return IDC_ADDRESS;
    case AccountField::Alias: return IDC_ALIAS;
    case AccountField::Username: return IDC_USERNAME;
    case AccountField::Password: return IDC_PASSWORD;
    case AccountField::ServerName: return IDC_SERVER_NAME;
    case AccountField::Port: return IDC_PORT;
    case AccountField::Interval: return IDC_INTERVAL;
    case AccountField::Program: return IDC_PROGRAM;
    case AccountField::Arguments: return IDC_ARGUMENTS;
    }
    return IDC_ADDRESS;
}

std::optional<AccountSettings> read_account_fields(HWND dialog) {
    AccountFieldTexts texts;
    texts.address = field_text(dialog, IDC_ADDRESS);
    texts.alias = field_text(dialog, IDC_ALIAS);
    texts.username = field_text(dialog, IDC_USERNAME);
    texts.password = field_text(dialog, IDC_PASSWORD);
    texts.serverName = field_text(dialog, IDC_SERVER_NAME);
    texts.port = field_text(dialog, IDC_PORT);
    texts.interval = field_text(dialog, IDC_INTERVAL);
    texts.program = field_text(dialog, IDC_PROGRAM);
    texts.args = field_text(dialog, IDC_ARGUMENTS);
    texts.useTls = static_cast<int>(chosen_tls(dialog));
    texts.protocol = static_cast<int>(chosen_protocol(dialog));
    texts.signIn = chosen_sign_in(dialog);
    auto judged = account_settings_from(texts);
    wipe_secret(texts.password);
    if (auto* fields = std::get_if<AccountSettings>(&judged)) return std::move(*fields);
    const FieldRefusal refusal = std::get<FieldRefusal>(judged);
    // The field is focused before the box too: the dialog gives the focus
    // back to where it was when the box took it, which would be OK.
    const int id = field_control(refusal.field);
    focus_field(dialog, id);
    MessageBoxA(dialog, refusal.message, "Error", MB_OK);
    focus_field(dialog, id);
    return std::nullopt;
}

// Add (the address field is enabled) with the address of a live account asks
// before that account's settings are replaced; No leaves everything as it was.
bool may_replace(HWND dialog, const MailAccount& account) {
    if (!IsWindowEnabled(GetDlgItem(dialog, IDC_ADDRESS))) return true;  // Edit: replacing is what was asked for
    const std::string question =
        "An account for " + account.address + " already exists.\n\nReplace its settings with the ones typed here?";
    focus_field(dialog, IDC_ADDRESS);  // where the focus comes back to after the box
    if (MessageBoxA(dialog, question.c_str(), "POP3 Account Details", MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) ==
        IDYES)
        return true;
    focus_field(dialog, IDC_ADDRESS);
    return false;
}

// The dialog's password field is overwritten before the dialog goes, so that
// the control's freed buffer holds no copy of the password.
void close_account_dialog(HWND dialog) {
    HWND field = GetDlgItem(dialog, IDC_PASSWORD);
    const int length = field != nullptr ? GetWindowTextLengthA(field) : 0;
    if (length > 0) {
        const std::string filler(static_cast<std::size_t>(length), ' ');
        SendMessageA(field, EM_SETSEL, 0, -1);
        SendMessageA(field, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(filler.c_str()));
        SendMessageA(field, EM_EMPTYUNDOBUFFER, 0, 0);
    }
    destroy_host_dialog(dialog);
}

// True when the account was taken and the dialog closed.
bool accept_account(HWND dialog) {
    std::optional<AccountSettings> fields = read_account_fields(dialog);
    if (!fields) return false;
    // The account keeps the one copy of the password from here on.
    struct WipeOnLeave {
        std::string& text;
        ~WipeOnLeave() { wipe_secret(text); }
    } wipe{fields->password};
    MailAccount* account = find_account(fields->address.c_str());
    if (!is_found(account) || account->deleted != 0) {
        MailAccount& added = add_account_to_book(account, *fields);
        if (g_frame.page != nullptr)
            SendMessageA(g_frame.page, kAccountAddedMessage, 0, reinterpret_cast<LPARAM>(&added));
    } else {
        if (!may_replace(dialog, *account)) return false;
        edit_account_in_book(*account, *fields);
    }
    close_account_dialog(dialog);
    return true;
}

// "Sign in...": the account is taken as OK takes it, then its sign-in
// starts: the provider's page opens in the browser.
void sign_in_now(HWND dialog) {
    const std::string address = field_text(dialog, IDC_ADDRESS);
    HWND owner = GetParent(dialog);
    if (!accept_account(dialog)) return;
    std::string words;
    if (!start_sign_in(address.c_str(), words)) MessageBoxA(owner, words.c_str(), "Error", MB_OK);
}

void browse_for_program(HWND dialog) {
    char path[kProgramPathSize] = {};
    OPENFILENAMEA choice{};
    choice.lStructSize = sizeof choice;
    choice.hwndOwner = dialog;
    choice.lpstrFilter = "All (*.*)\0*.*\0Program Files (*.exe)\0*.exe\0";
    choice.nFilterIndex = 2;
    choice.lpstrFile = path;
    choice.nMaxFile = kProgramPathSize;
    choice.Flags = OFN_EXPLORER | OFN_ENABLESIZING | OFN_HIDEREADONLY;
    if (GetOpenFileNameA(&choice)) SetDlgItemTextA(dialog, IDC_PROGRAM, path);
}

}  // namespace

void open_add_account_dialog(HWND page) {
    HWND dialog = open_account_dialog(page);
    if (dialog == nullptr) return;
    set_choice_follows_port(dialog, true);
    set_dialog_flag(dialog, kPortFollowsType, true);
    fill_server_types(dialog, MailProtocol::Pop3);
    fill_tls_choices(dialog, TlsChoice::None);
    fill_sign_ins(dialog, OAuthProvider::None);
    port_follows(dialog);
    SetDlgItemTextA(dialog, IDC_INTERVAL, "5");
    set_dialog_flag(dialog, kPortTyped | kServerTyped, false);
    show_account_dialog(dialog, IDC_ADDRESS);
}

void open_edit_account_dialog(HWND page, const MailAccount& found) {
    const MailAccount* account = &found;
    HWND dialog = open_account_dialog(page);
    if (dialog == nullptr) return;
    SetDlgItemTextA(dialog, IDC_ADDRESS, account->address.c_str());
    set_field(dialog, IDC_ALIAS, account->display);
    SetDlgItemTextA(dialog, IDC_USERNAME, account->username.c_str());
    set_field(dialog, IDC_PASSWORD, account->password);
    SetDlgItemTextA(dialog, IDC_SERVER_NAME, account->serverName.c_str());
    const MailProtocol protocol = account_protocol(*account);
    fill_server_types(dialog, protocol);
    labels_follow_type(dialog);
    set_field(dialog, IDC_PROGRAM, account->program);
    SetDlgItemTextA(dialog, IDC_PORT, account->port.c_str());
    // An interval under a minute from a file is checked at the floor, and
    // shown as such.
    SetDlgItemTextA(dialog, IDC_INTERVAL, interval_minutes_text(checked_interval(account->interval)).c_str());
    set_field(dialog, IDC_ARGUMENTS, account->args);
    // An account whose choice is its port's keeps following the port;
    // STARTTLS is no port's own and stays.
    const TlsChoice tls = tls_choice_of(account->useTls);
    fill_tls_choices(dialog, tls);
    set_choice_follows_port(dialog, tls != TlsChoice::StartTls && (tls == TlsChoice::FromFirstByte) ==
                                                                      tls_by_default(protocol, account->port.c_str()));
    fill_sign_ins(dialog, account_provider(*account));
    set_dialog_flag(dialog, kPortTyped | kServerTyped, false);  // what the account had, no one typed here
    EnableWindow(GetDlgItem(dialog, IDC_ADDRESS), FALSE);
    show_account_dialog(dialog, IDC_ALIAS);
}

namespace {

INT_PTR CALLBACK account_dialog_proc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    if (message != WM_COMMAND) return 0;
    switch (LOWORD(wParam)) {
    case IDOK: accept_account(dialog); break;
    case IDC_SIGN_IN_NOW: sign_in_now(dialog); break;
    case IDC_SIGN_IN:
        if (HIWORD(wParam) != CBN_SELCHANGE) break;
        show_sign_in_choice(dialog);
        provider_servers_follow(dialog);
        break;
    case IDC_SERVER_NAME:
        if (HIWORD(wParam) == EN_CHANGE && !dialog_flag(dialog, kSettingServer))
            set_dialog_flag(dialog, kServerTyped, true);
        break;
    case IDCANCEL: close_account_dialog(dialog); break;
    case IDC_BROWSE: browse_for_program(dialog); break;
    case IDC_PORT:
        if (HIWORD(wParam) == EN_CHANGE) on_port_changed(dialog);
        break;
    case IDC_TLS_CHOICE:
        if (HIWORD(wParam) != CBN_SELCHANGE) break;
        set_choice_follows_port(dialog, false);
        port_follows(dialog);
        break;
    case IDC_SERVER_TYPE:
        if (HIWORD(wParam) != CBN_SELCHANGE) break;
        labels_follow_type(dialog);
        port_follows(dialog);
        provider_servers_follow(dialog);
        break;
    default: break;
    }
    return 0;
}

}  // namespace
