"""One spelling of our own words in every text a user reads: "plug-in" (never
"plugin"), "e-mail" in running text and "E-mail" only where a sentence or a
label begins (never "E-Mail" or "email"), in the README, the changelog,
docs/, the notices, the installer's texts and the texts the plug-ins and the
development host show. The texts the system's description gives stay as it
gives them (KEPT), and so do names: code, file and folder names, options."""

import glob
import os
import re
import unittest

from devhost import SOURCE

# The description's own texts, used as they stand.
KEPT = ["This plugin implements POP-3 mail checking.", "This plugin implements weather checking/alerts.",
        "POP-3 Plugin", "Skyvane(TM) Plugin", "E-Mail Address:", "My Work E-Mail", "E-mail Address",
        "Launch E-mail Client", "POP3 E-mail P&rogram:", "POP3 E-mail Program:"]
# Names, not words: the folder Velmora loads plug-ins from, the release's
# files, the installer's and the host's options.
NAMES = re.compile(r"[\w.:\\/-]*\\plugins\b|velmora-plugins[\w.-]*|/PLUGINS=|--plugin\b|VelmoraPlugins|"
                   r"folder named plugins|plugin_\w+|\w+_plugin\b|\bplugins?\.\w+")
# (An upper-case PLUGIN is a placeholder, as in "reload [PLUGIN]".)
WRONG = [(re.compile(r"\b[Pp]lugins?\b"), "plug-in"), (re.compile(r"\bE-Mail\b"), "e-mail"),
         (re.compile(r"\bemails?\b", re.I), "e-mail")]
SENTENCE_START = re.compile(r"(^|[.!?:]\s+|(^|\s)[-*|#]+\s+|[\"(])$")


def markdown_text(path):
    """Running text: fenced blocks and code spans left out."""
    with open(path, encoding="utf-8") as f:
        text = re.sub(r"```.*?```", "", f.read(), flags=re.S)
    return re.sub(r"`[^`\n]*`", "", text)


def quoted_texts(path, comment):
    """The double-quoted texts of a source file outside its comments, that
    hold a blank (a key or a name has none)."""
    texts = []
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            line = re.sub(comment, "", line)
            texts += [t for t in re.findall(r'"((?:[^"\\]|\\.|"")*)"', line) if " " in t]
    return "\n".join(texts)


def sources():
    """(name, text) of everything a user reads."""
    for pattern in ("README.md", "CHANGELOG.md", "docs/*.md"):
        for path in sorted(glob.glob(os.path.join(SOURCE, pattern))):
            yield os.path.relpath(path, SOURCE), markdown_text(path)
    with open(os.path.join(SOURCE, "THIRD-PARTY-NOTICES.txt"), encoding="utf-8") as f:
        yield "THIRD-PARTY-NOTICES.txt", f.read()
    yield "installer/velmora-plugins.nsi", quoted_texts(os.path.join(SOURCE, "installer", "velmora-plugins.nsi"),
                                                        r"^\s*;.*")
    for folder in ("pop3", "skyvane", "devhost", "frame"):
        for path in sorted(glob.glob(os.path.join(SOURCE, folder, "**", "*.*"), recursive=True)):
            if path.endswith((".cpp", ".h", ".rc")):
                yield os.path.relpath(path, SOURCE), quoted_texts(path, r"//.*")


def misspellings(text):
    text = re.sub(r"\s+", " ", text)  # a text the description gives may be broken across lines
    for kept in KEPT:
        text = text.replace(kept, "")
    text = NAMES.sub("", text)
    found = [(match.group(0), right) for wrong, right in WRONG for match in wrong.finditer(text)]
    for match in re.finditer(r"\bE-mail\b", text):
        if not SENTENCE_START.search(text[:match.start()]):
            found.append((match.group(0) + " within a sentence", "e-mail"))
    return found


class OneSpelling(unittest.TestCase):
    def test_our_texts_spell_each_word_one_way(self):
        for name, text in sources():
            with self.subTest(name):
                self.assertEqual(misspellings(text), [])

    def test_the_check_finds_each_other_spelling(self):
        text = ("Copy the plugin into Velmora's folder. Send an email or an E-Mail. "
                "Start your E-mail program. E-mail programs start.")
        self.assertEqual(misspellings(text), [("plugin", "plug-in"), ("E-Mail", "e-mail"), ("email", "e-mail"),
                                              ("E-mail within a sentence", "e-mail")])
        self.assertEqual(misspellings('"Launch E-mail Client" opens the plug-in\'s e-mail program; '
                                      "plugin_main and C:\\Velmora\\plugins are names."), [])


if __name__ == "__main__":
    unittest.main()
