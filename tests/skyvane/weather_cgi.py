"""The weather service as a CGI script: answers the initialize request with
init-ZIPCODE.xml and the current-conditions request with cc-LOCKEY.xml from
the folder above its own, written out in pieces with a flush after each, so
that the web server sends it on in chunks as it comes."""

import os
import re
import sys
import time
import urllib.parse

PIECE = 48

query = urllib.parse.parse_qs(os.environ.get("QUERY_STRING", ""))
script = os.path.basename(os.environ.get("SCRIPT_NAME", ""))
key, prefix = ("zipcode", "init") if script.startswith("initialize") else ("lockey", "cc")
value = query.get(key, [""])[0]
folder = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
path = os.path.join(folder, f"{prefix}-{value}.xml")
out = sys.stdout.buffer
# Only plain names pick a file: nothing from the query reaches outside the folder.
if not re.fullmatch(r"[A-Za-z0-9]+", value) or not os.path.isfile(path):
    out.write(b"Status: 404 Not Found\r\nContent-Type: text/plain\r\n\r\nno such answer\n")
    sys.exit(0)
with open(path, "rb") as f:
    data = f.read()
out.write(b"Content-Type: text/xml\r\n\r\n")
out.flush()
for i in range(0, len(data), PIECE):
    out.write(data[i:i + PIECE])
    out.flush()
    time.sleep(0.01)
