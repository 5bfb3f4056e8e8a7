"""The manifest's detached signature: ECDSA P-256 over SHA-256, DER, made and
checked by the openssl command (the launcher takes no other kind)."""

import os
import subprocess
import tempfile


class SigningError(Exception):
    pass


def _openssl(args, data=None):
    try:
        return subprocess.run(["openssl"] + args, input=data, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, check=False)
    except OSError as error:
        raise SigningError("cannot run openssl: %s" % error)


def _error_text(done):
    return done.stderr.decode("utf-8", "replace").strip().splitlines()[:1] or ["no detail"]


def check_signing_key(key_file):
    """Raises unless `key_file` is a private key on the P-256 curve."""
    done = _openssl(["pkey", "-in", key_file, "-noout", "-text"])
    if done.returncode != 0:
        raise SigningError("the signing key %s is not a private key openssl can read (%s)" %
                           (key_file, _error_text(done)[0]))
    text = done.stdout.decode("utf-8", "replace")
    if "ASN1 OID: prime256v1" not in text and "NIST CURVE: P-256" not in text:
        first = text.splitlines()[0].strip() if text else "unknown"
        raise SigningError("the signing key %s is not an ECDSA P-256 key (%s): the launcher takes only "
                           "signatures made with one (openssl ecparam -name prime256v1 -genkey "
                           "-noout -out KEY)" % (key_file, first))


def sign(data, key_file):
    """The DER signature of `data`; the key is checked first."""
    check_signing_key(key_file)
    done = _openssl(["dgst", "-sha256", "-sign", key_file], data)
    if done.returncode != 0 or not done.stdout:
        raise SigningError("openssl could not sign with %s: %s" % (key_file, _error_text(done)[0]))
    return done.stdout


def verifies(data, signature, public_key_file):
    """True when `signature` is a signature of `data` under the PEM public key."""
    handle, signature_file = tempfile.mkstemp(suffix=".sig")
    try:
        with os.fdopen(handle, "wb") as stream:
            stream.write(signature)
        done = _openssl(["dgst", "-sha256", "-verify", public_key_file, "-signature", signature_file], data)
        return done.returncode == 0
    finally:
        os.remove(signature_file)
