"""A certificate authority made for one test run, with openssl.

    with TestCa() as ca:
        good = ca.issue("localhost")                  # trusted once the CA is
        other = ca.issue("mail.other.test")           # names another server
        expired = ca.issue("localhost", expired=True)
        alone = ca.self_signed("localhost")           # chains to nothing
        # good.cert_path, good.key_path (PEM); ca.cert_path

Every certificate is RSA 2048 with SHA-256, meant for server authentication,
and carries its name as the subject alternative name (an address as an IP
entry, anything else as a DNS entry); issued ones are valid from yesterday
for thirty days, expired ones ended yesterday.
"""

import datetime
import ipaddress
import os
import shutil
import subprocess
import tempfile
import unittest

from devhost import WINE_RUN, build_dir

__all__ = ["TestCa", "ServerCertificate", "WinePrefixTrust"]


def _run(*args, cwd=None):
    result = subprocess.run(["openssl", *args], cwd=cwd, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if result.returncode != 0:
        raise RuntimeError(f"openssl {' '.join(args)} failed:\n{result.stdout.decode(errors='replace')}")
    return result.stdout


def _alt_name(name):
    try:
        ipaddress.ip_address(name)
        return f"IP:{name}"
    except ValueError:
        return f"DNS:{name}"


def _asn1_time(moment):
    return moment.strftime("%Y%m%d%H%M%SZ")


class ServerCertificate:
    def __init__(self, name, cert_path, key_path):
        self.name = name
        self.cert_path = cert_path
        self.key_path = key_path

    def __repr__(self):
        return f"<ServerCertificate {self.name} {self.cert_path}>"


class TestCa:
    """Makes its key and root certificate at construction; removes its
    folder at cleanup()."""

    def __init__(self, common_name="Velmora Test Root CA"):
        self.dir = tempfile.mkdtemp(prefix="velmora-ca-")
        os.chmod(self.dir, 0o755)
        self.key_path = os.path.join(self.dir, "ca.key")
        self.cert_path = os.path.join(self.dir, "ca.pem")
        self.der_path = os.path.join(self.dir, "ca.der")
        self._serial = 0x1000
        _run("req", "-x509", "-new", "-newkey", "rsa:2048", "-nodes", "-sha256",
             "-keyout", self.key_path, "-out", self.cert_path, "-days", "60",
             "-subj", f"/O=Velmora tests/CN={common_name}",
             "-addext", "basicConstraints=critical,CA:TRUE",
             "-addext", "keyUsage=critical,keyCertSign,cRLSign",
             "-addext", "subjectKeyIdentifier=hash")
        _run("x509", "-in", self.cert_path, "-outform", "DER", "-out", self.der_path)

    def _key_and_request(self, stem, name):
        key = os.path.join(self.dir, f"{stem}.key")
        request = os.path.join(self.dir, f"{stem}.csr")
        _run("req", "-new", "-newkey", "rsa:2048", "-nodes", "-sha256", "-keyout", key,
             "-out", request, "-subj", f"/CN={name}")
        os.chmod(key, 0o600)
        return key, request

    def issue(self, name, expired=False, stem=None, usage="serverAuth"):
        """A server certificate for `name` signed by this CA; `usage` is its
        extended key usage ("clientAuth": one meant for clients only)."""
        self._serial += 1
        stem = stem or f"{'expired' if expired else 'server'}-{self._serial:x}"
        key, request = self._key_and_request(stem, name)
        cert = os.path.join(self.dir, f"{stem}.pem")
        extensions = os.path.join(self.dir, f"{stem}.ext")
        with open(extensions, "w") as f:
            f.write("basicConstraints=critical,CA:FALSE\n"
                    "keyUsage=critical,digitalSignature,keyEncipherment\n"
                    f"extendedKeyUsage={usage}\n"
                    f"subjectAltName={_alt_name(name)}\n"
                    "authorityKeyIdentifier=keyid\n")
        now = datetime.datetime.now(datetime.timezone.utc)
        if expired:
            not_before, not_after = now - datetime.timedelta(days=40), now - datetime.timedelta(days=1)
        else:
            not_before, not_after = now - datetime.timedelta(days=1), now + datetime.timedelta(days=30)
        # "x509 -req" cannot set a start date; "ca" needs a database. A tiny
        # one per certificate keeps issuing independent.
        database = os.path.join(self.dir, f"{stem}.index")
        open(database, "w").close()
        config = os.path.join(self.dir, f"{stem}.cnf")
        with open(config, "w") as f:
            f.write(f"""\
[ca]
default_ca = test_ca
[test_ca]
database = {database}
serial = {os.path.join(self.dir, stem + ".serial")}
new_certs_dir = {self.dir}
certificate = {self.cert_path}
private_key = {self.key_path}
default_md = sha256
policy = anything
unique_subject = no
email_in_dn = no
[anything]
commonName = supplied
""")
        _run("ca", "-batch", "-config", config, "-in", request, "-out", cert, "-notext",
             "-extfile", extensions, "-startdate", _asn1_time(not_before),
             "-enddate", _asn1_time(not_after), "-create_serial")
        return ServerCertificate(name, cert, key)

    def self_signed(self, name, stem="self-signed"):
        """A certificate for `name` that signs itself: no root vouches for it."""
        key = os.path.join(self.dir, f"{stem}.key")
        cert = os.path.join(self.dir, f"{stem}.pem")
        _run("req", "-x509", "-new", "-newkey", "rsa:2048", "-nodes", "-sha256",
             "-keyout", key, "-out", cert, "-days", "30", "-subj", f"/CN={name}",
             "-addext", f"subjectAltName={_alt_name(name)}",
             "-addext", "extendedKeyUsage=serverAuth")
        os.chmod(key, 0o600)
        return ServerCertificate(name, cert, key)

    def cleanup(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.cleanup()
        return False


class WinePrefixTrust:
    """The CA trusted inside the project's Wine prefix for as long as the
    context lasts: put into the local machine's Root store there by
    root_store.exe and taken out again at the end. The machine's own trust
    (/etc/ssl/certs) is never touched."""

    def __init__(self, ca):
        self.ca = ca

    @staticmethod
    def _tool():
        return os.path.join(build_dir(), "tests", "tls", "root_store.exe")

    def run(self, action):
        return subprocess.run([WINE_RUN, self._tool(), action, self.ca.der_path], stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)

    def add(self):
        result = self.run("add")
        if result.returncode != 0:
            raise RuntimeError(f"root_store add failed:\n{result.stdout.decode(errors='replace')}")

    def remove(self):
        self.run("remove")

    def trusted(self):
        return self.run("has").returncode == 0

    def __enter__(self):
        self.add()
        return self

    def __exit__(self, *exc):
        self.remove()
        return False


class PrefixTrustedTestCase(unittest.TestCase):
    """A test class whose servers present certificates of one test CA, trusted
    in the Wine prefix while the class runs: `cls.ca` issues them."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.ca = TestCa()
        cls.addClassCleanup(cls.ca.cleanup)
        cls.trust = WinePrefixTrust(cls.ca)
        cls.trust.add()
        cls.addClassCleanup(cls.trust.remove)
