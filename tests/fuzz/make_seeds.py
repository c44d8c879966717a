#!/usr/bin/env python3
"""Writes the seed inputs of the fuzz targets into corpus/NAME/seed-*.

The answers are laid out as the simulated key's exchange trace of an opening
of a personalised key shows them: the SELECT with its control information,
item 0, item 4, item 1, the label file and the token label, a GET FILE INFO
and a PIN status; the keysim seeds are the client's commands of that trace.
The certificate seeds are the repository's CA certificates (envcheck/ca,
testrig/ca, tests/nssenv/data), a certificates-only PKCS#7 of them, and an
SM2 certificate and PKCS#10 requests that OpenSSL makes afresh on each run.
Findings are added beside them by hand, named finding-*.
Run again only to change the seeds; the files are kept in the repository.
"""
import base64
import glob
import os
import struct
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))

ITEM0 = bytes.fromhex("0102" "0001" "0202" "0150" "0308" "5A4B240100000001" "0404" "00000000"
                      "0517" "0133000000005A4B514A3234303030303030303030303031")
ITEM4 = bytes.fromhex("50010000000200")
ITEM1 = bytes.fromhex("4348495000010001")
FCI = bytes.fromhex("6F0F" "8302ADF1" "84055A4B4B4559" "8502F000")
LABEL_FILE = bytes.fromhex("0000030006") + b"QJBANK" + b"\xff" * 65
TOKEN = b"Cobaltrix Key 1.2".ljust(32, b"\0")
FILE_INFO = bytes.fromhex("0002047404740000F0F1020000")[:12]
PIN_STATUS = bytes.fromhex("6681")
SW_OK = b"\x90\x00"


def write(name, index, data):
    folder = os.path.join(HERE, "corpus", name)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "seed-%02d" % index), "wb") as out:
        out.write(data)


def piece(data):
    return bytes([len(data)]) + data


def long_piece(data):
    return struct.pack(">H", len(data)) + data


def frames():
    # hid_frame / scsi_frame: mode, report length, then device answers
    # (kind byte, long piece, [transfer length]).
    answer = ITEM1 + SW_OK
    report = b"\x00R" + struct.pack(">H", len(answer)) + answer
    report513 = report.ljust(513, b"\0")
    write("hid_frame", 1, b"\x00" + struct.pack(">H", 513) + b"\x01" + long_piece(report513))
    write("hid_frame", 2, b"\x01" + struct.pack(">H", 65) + b"\x01" + long_piece(report.ljust(65, b"\0")))
    busy = b"\x00\x00\x00\x02\x90\x00".ljust(513, b"\0")
    write("hid_frame", 3, b"\x00" + struct.pack(">H", 513) + b"\x01" + long_piece(busy) + b"\x01" + long_piece(report513))
    frame = b"R" + struct.pack(">H", len(answer)) + answer
    write("scsi_frame", 1, b"\x00\x00\x00" + b"\x01" + long_piece(frame))
    write("scsi_frame", 2, b"\x00\x00\x00" + b"\x21" + long_piece(frame) + struct.pack(">H", len(frame) + 1)
          + b"\x01" + long_piece(frame))


def apdu():
    # apdu_plain / apdu_protected: per command a selector byte, then the
    # answer: kind byte and long piece (kind odd: wrapped by the target).
    plain = b""
    for selector, answer in ((0, FCI[:0] + b"\x61\x11"), (1, bytes.fromhex("3B6A00005A4B4B45592056352E30")),
                             (2, LABEL_FILE + SW_OK), (3, ITEM0 + SW_OK)):
        plain += bytes([selector, 0]) + long_piece(answer)
    write("apdu_plain", 1, plain)
    write("apdu_plain", 2, bytes([0, 0]) + long_piece(b"\x90"))
    protected = b""
    for selector, answer in ((0, b"\x61\x11"), (2, LABEL_FILE + SW_OK), (3, ITEM0 + SW_OK), (1, ITEM1)):
        protected += bytes([selector, 1]) + long_piece(answer)
    write("apdu_protected", 1, protected)
    write("apdu_protected", 2, bytes([0, 0]) + long_piece(bytes.fromhex("AABBCC9000")))
    write("apdu_protected", 3, bytes([0, 0]) + long_piece(b"\x69\x88"))


def session():
    # key_session: each answer is a piece of data and two status-word bytes,
    # in the order the client asks: capability, probe, key read (refused),
    # then SELECT ADF1 (61xx), GET RESPONSE, item 0, item 4, item 1, label,
    # token, and the file and PIN-status builders.
    def answer(data, sw):
        return piece(data) + struct.pack(">H", sw)
    label_check = (answer(b"\x00", 0x9000) + answer(b"", 0x9000) + answer(b"", 0x6A82) + answer(b"", 0x6985)
                   + answer(b"", 0x6A82)
                   + answer(b"", 0x6100 | len(FCI)) + answer(FCI, 0x9000) + answer(b"", 0x9000)
                   + answer(LABEL_FILE, 0x9000))
    opening = (answer(b"\x00", 0x9000) + answer(b"", 0x9000) + answer(b"", 0x6A82) + answer(b"", 0x6985)
               + answer(b"", 0x6A82)
               + answer(b"", 0x6100 | len(FCI)) + answer(FCI, 0x9000)
               + answer(b"", 0x6C00 | len(ITEM0)) + answer(ITEM0, 0x9000) + answer(ITEM4, 0x9000)
               + answer(ITEM1, 0x9000) + answer(b"", 0x9000) + answer(LABEL_FILE, 0x9000)
               + answer(b"", 0x9000) + answer(TOKEN, 0x9000))
    files = (answer(b"", 0x9000) + answer(FILE_INFO, 0x9000) + answer(b"\xff" * 240, 0x9000)
             + answer(b"", 0x6102) + answer(PIN_STATUS, 0x9000))
    write("key_session", 1, label_check + opening + files)
    write("key_session", 2, label_check + opening[:40])


def identity():
    write("key_identity", 1, ITEM0)
    write("key_identity", 2, ITEM0[:20])
    write("key_identity", 3, bytes(16))
    write("key_identity", 4, ITEM4)


def cache():
    section = bytearray(b"\xff" * 1024)
    write("cache_slots", 1, bytes(section))
    section[128:132] = b"\x01\x04\x12\x34"
    write("cache_slots", 2, bytes(section))
    write("cache_slots", 3, bytes(1024))


def enumeration():
    hid = b"\\\\?\\hid#vid_14d6&pid_3002#6&1&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}"
    disk = b"\\\\?\\scsi#disk&ven_zorvane&prod_cobaltrix&rev_1.00#7&2&0&000000#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}"
    write("device_enum", 1, b"\x10" + long_piece(hid) + struct.pack(">H", 513) + b"\x01" + long_piece(disk)
          + struct.pack(">HH", 0x14D6, 0))
    write("device_enum", 2, b"\x50" + long_piece(hid) + struct.pack(">HH", 513, 65) + b"\\\\?\\x02")


def keysim_card():
    commands = ["80F2030001", "80F4020000", "80F4000087", "00A4000002ADF1", "00C0000011", "8032000031",
                "8032000407", "8032000108", "00A40000020001", "00B000004C", "0084000008", "0020000000",
                "00C0000002", "80343B00FF", "0000000000", "015B5239"]
    data = b"\x00"
    for text in commands:
        data += b"\x00" + long_piece(bytes.fromhex(text))
    write("keysim_card", 1, data)
    write("keysim_card", 2, b"\x03" + b"\x00" + long_piece(bytes.fromhex("0420000008") + bytes(8))
          + b"\xb0" + long_piece(bytes.fromhex("0420010000")))


def keysim_wire():
    lines = [(1, "ADD personalised hid serial=QJ1"), (0, "HELLO 1 default"), (0, "SETS hid"),
             (1, "CONFIG k1 answer 80EE000000,6A80"), (1, "TRACE"), (1, "BLOB PUT k1 a 0102"),
             (0, "OPEN \\\\?\\hid#x 0"), (1, "FAULT k1 drop 1")]
    data = b""
    for channel, line in lines:
        data += bytes([channel]) + long_piece(line.encode())
    write("keysim_wire", 1, data)


def openssl(*args):
    return subprocess.run(("openssl",) + args, check=True, capture_output=True).stdout


def repository_pems():
    names = sorted(glob.glob(os.path.join(ROOT, "envcheck/ca/*.pem")) + glob.glob(os.path.join(ROOT, "testrig/ca/*.pem"))
                   + glob.glob(os.path.join(ROOT, "tests/nssenv/data/*.pem")))
    return [open(name, "rb").read() for name in names]


def certificate_set():
    """DER of: the repository's certificates, a PKCS#7 of them, an SM2
    certificate, an RSA and an SM2 request."""
    pems = repository_pems()
    ders = [subprocess.run(("openssl", "x509", "-outform", "DER"), input=pem, check=True,
                           capture_output=True).stdout for pem in pems]
    with tempfile.TemporaryDirectory() as scratch:
        bundle = os.path.join(scratch, "bundle.pem")
        with open(bundle, "wb") as out:
            out.write(b"".join(pems[:2]))
        p7 = openssl("crl2pkcs7", "-nocrl", "-certfile", bundle, "-outform", "DER")
        sm2_key = os.path.join(scratch, "sm2.key")
        openssl("genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:SM2", "-out", sm2_key)
        sm2_cert = openssl("req", "-new", "-x509", "-key", sm2_key, "-sm3", "-subj", "/CN=S", "-days", "1",
                           "-outform", "DER")
        sm2_request = openssl("req", "-new", "-key", sm2_key, "-sm3", "-subj", "/CN=S", "-outform", "DER")
        rsa_key = os.path.join(scratch, "rsa.key")
        openssl("genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:1024", "-out", rsa_key)
        rsa_request = openssl("req", "-new", "-key", rsa_key, "-subj", "/CN=R", "-outform", "DER")
    return ders, p7, sm2_cert, [rsa_request, sm2_request]


def b64(data):
    return base64.b64encode(data)


def certificates():
    ders, p7, sm2_cert, requests = certificate_set()
    # der_reader: a step count, then the DER.
    index = 1
    for data in ders + [p7, sm2_cert] + requests:
        write("der_reader", index, bytes([index % 16]) + data)
        index += 1
    write("der_reader", index, b"\x02" + p7[:len(p7) // 2])
    # base64: the text alone, one line or with the PEM's line breaks.
    pems = repository_pems()
    write("base64", 1, b64(ders[0]))
    write("base64", 2, b64(p7))
    write("base64", 3, b"".join(line for line in pems[1].splitlines(True) if not line.startswith(b"-----")))
    write("base64", 4, b64(sm2_cert)[:-3] + b"\r\n")
    write("base64", 5, b64(requests[0]))
    # write_cert: key type + 3 * certificate kind, occupied and refusing
    # bits, then the text; RSA types 0 and 1, SM2 type 2.
    write("write_cert", 1, bytes([1 | 3 << 2]) + b64(ders[0]))
    write("write_cert", 2, bytes([0 | 3 << 2]) + b64(p7))
    write("write_cert", 3, bytes([2 | 1 << 2]) + b64(sm2_cert))
    write("write_cert", 4, bytes([2 | 2 << 2]) + b64(p7))
    write("write_cert", 5, bytes([1 | 1 << 2 | 0x10]) + b64(ders[1]))
    write("write_cert", 6, bytes([1 | 3 << 2]) + pems[2])
    write("write_cert", 7, bytes([0 | 1 << 2]) + b64(requests[0]))
    # cert_text: the PEM files, one line, and a CRLF form.
    for i, pem in enumerate(pems[:3]):
        write("cert_text", i + 1, pem)
    write("cert_text", 4, b64(ders[3]) + b"\0trailing")
    write("cert_text", 5, pems[3].replace(b"\n", b"\r\n"))


def flag_list():
    for index, (choice, text) in enumerate(((0, b"RSA:sha1:xyz"), (0, b"FRIENDLY:random:TLS:ssl"),
                                            (0, b"rc5:DES:dh:FORTEZZA:md2:MD5:rc2:RC4:DSA"), (1, b"FORTEZZA"),
                                            (1, b"RSA"), (0, b"RSA::"), (2, b"RSA:DSA"))):
        write("flag_list", index + 1, bytes([choice]) + text)


for make in (frames, apdu, session, identity, cache, enumeration, keysim_card, keysim_wire, certificates, flag_list):
    make()
