"""Takes the pictures of the mail checker's preferences page and account
dialog for docs/ (docs/pop3-page.png, docs/pop3-account.png): real accounts
checked against Dovecot, shown in the development host inside Wine.

    VELMORA_BUILD=build/win32 PYTHONPATH=tests/pop3:tests/harness python3 tests/pop3/make_screenshots.py
"""

import os
import subprocess
import sys
import tempfile

from devhost import SOURCE, to_windows
from mail_fixture import Account, finished_checks, mail_host, wait_until, write_pop3_ini
from peers import Dovecot

DIALOG = '"dialog:POP3 Account Details"'


def shoot(host, folder, name, target):
    bmp = os.path.join(folder, name + ".bmp")
    host.run("wait 1000")  # until every control has painted itself
    host.run(f'screenshot "{to_windows(bmp)}" {target}')
    png = os.path.join(SOURCE, "docs", name + ".png")
    subprocess.run(["convert", bmp, png], check=True)
    return png


def main():
    folder = tempfile.mkdtemp(prefix="velmora-shots-")
    with Dovecot() as pop:
        users = [("ann", "work.example", "Work"), ("ben", "home.example", "Home"), ("cleo", "club.example", "Club")]
        accounts = []
        for user, domain, alias in users:
            pop.add_user(user, "Sh-" + user)
            pop.deliver(user)
            accounts.append(Account(f"{user}@{domain}", username=user, password="Sh-" + user, port=pop.port,
                                    display=alias, attempt=600))
        settings = os.path.join(folder, "settings")
        os.makedirs(settings)
        write_pop3_ini(settings, accounts)
        host = mail_host(settings)
        with host:
            for user, _, _ in users:
                wait_until(lambda u=user: finished_checks(pop, u) >= 1, what=f"the check of {user}")
            host.run("prefs-show POP-3")
            print(shoot(host, folder, "pop3-page", "prefs"))
            host.run("select-row page:POP-3 1000 ann@work.example")
            host.run("click page:POP-3 1002")
            host.run(f'set-text {DIALOG} 1006 "C:\\Program Files\\Mail\\mail.exe"')
            host.run(f'set-text {DIALOG} 1011 "/inbox"')
            print(shoot(host, folder, "pop3-account", DIALOG))
            host.finish()
    return 0


if __name__ == "__main__":
    sys.exit(main())
