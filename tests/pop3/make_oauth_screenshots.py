"""Takes the pictures of the account dialog with a provider's sign-in chosen
for docs/ (docs/oauth-dialog-microsoft.png, docs/oauth-dialog-google.png),
shown in the development host inside Wine. The pictures show a build with
client ids (placeholders set in the picture's own pop3.ini).

    VELMORA_BUILD=build/win32 PYTHONPATH=tests/pop3:tests/harness python3 tests/pop3/make_oauth_screenshots.py
"""

import os
import sys
import tempfile

from make_screenshots import shoot
from mail_fixture import mail_host, write_pop3_ini
from window_checks import dialog_of, probe

CAPTION = "POP3 Account Details"
DIALOG = f'"dialog:{CAPTION}"'
SERVER_TYPE, SIGN_IN = 1013, 1014


def main():
    folder = tempfile.mkdtemp(prefix="velmora-shots-")
    settings = os.path.join(folder, "settings")
    os.makedirs(settings)
    write_pop3_ini(settings, [], oauth_microsoft_client_id="00000000-0000-0000-0000-000000000000",
                   oauth_google_client_id="000000000000-example.apps.googleusercontent.com",
                   oauth_google_client_secret="placeholder")
    host = mail_host(settings)
    with host:
        host.run("prefs-show POP-3")
        for name, choice, address in [("oauth-dialog-microsoft", "1", "work@outlook.com"),
                                      ("oauth-dialog-google", "2", "home@gmail.com")]:
            host.run("click page:POP-3 1001")
            dialog = dialog_of(host, CAPTION)
            for control, text in [(1002, address), (1009, "Work" if choice == "1" else "Home"), (1010, address)]:
                probe("set-text", dialog, str(control), text)
            probe("choose", dialog, str(SERVER_TYPE), "1")
            probe("choose", dialog, str(SIGN_IN), choice)
            print(shoot(host, folder, name, DIALOG))
            host.run(f"click {DIALOG} 2")
        host.finish()
    return 0


if __name__ == "__main__":
    sys.exit(main())
