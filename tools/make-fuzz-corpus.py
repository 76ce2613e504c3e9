#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz targets into tests/fuzz/corpus/<target>/.

Each seed is one file: a mode byte, then the bytes the target works on (see
tests/fuzz/FuzzSupport.h and the targets for what the mode bits do). The
DC-09 seeds are the frames and receipts of tests/data/dc09_vectors.json plus
frames built here from the DC-09 format (CRC-16/ARC, hexadecimal length, AES
CBC with a zero vector through the `openssl` command), so they are the same on
every run. Files named found-* are inputs the fuzzers found; they are kept.

Usage: tools/make-fuzz-corpus.py [corpus folder]
"""

import json
import pathlib
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
VECTORS = json.loads((ROOT / "tests/data/dc09_vectors.json").read_text())

# Mode byte bits (FuzzSupport.h): 1 frame the rest, 2 decimal-to-hex accounts
# (DC-09 input, Surgard) or "the event was sent encrypted" (receipts), 4
# encrypt what follows '[', 8/16 the key.
FRAME, DEC2HEX, SENT_ENCRYPTED, ENCRYPT = 1, 2, 2, 4
KEY = {"aes128": 0, "aes192": 8, "aes256": 16, "none": 24}
KEY_HEX = {
    "aes128": VECTORS["keys"]["key1"],
    "aes192": VECTORS["keys"]["key192"],
    "aes256": VECTORS["keys"]["key256"],
}
# The receipt target's clock stands at the moment the vectors were made.
NOW = "_04:34:18,12-14-2026"
DC4 = b"\x14"


def crc16(data: bytes) -> int:
    crc = 0
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def frame(body: bytes, length=None, crc=None) -> bytes:
    length = len(body) if length is None else length
    crc = crc16(body) if crc is None else crc
    return b"\n%04X0%03X" % (crc, length) + body + b"\r"


def padded(text: bytes) -> bytes:
    """Pad, '|', text: whole AES blocks."""
    return b"P" * (16 - (len(text) + 1) % 16 or 16) + b"|" + text


def encrypt(text: bytes, key: str) -> bytes:
    """padded(text) in AES CBC with a zero vector; upper-case hex."""
    return encrypt_raw(padded(text), key)


def vector_frames():
    return {f["id"]: bytes.fromhex(f["frame_hex"]) for f in VECTORS["frames"]}


def key_of(hex_key):
    for name, value in KEY_HEX.items():
        if value == hex_key:
            return name
    return "aes128"  # key2 frames meet the wrong key


def dc09_seeds():
    seeds = {}
    frames = vector_frames()
    seen = set()
    for f in VECTORS["frames"]:
        data = frames[f["id"]]
        mode = KEY[key_of(f["key"])]
        if (mode, data) in seen:
            continue
        seen.add((mode, data))
        name = "vector-" + f["id"].replace(":", "-").replace("+", "-")
        seeds[name] = bytes([mode]) + data
    event = b"#1234|1130 01 015]"
    for key in ("aes128", "aes192", "aes256"):
        body = b'"*ADM-CID"0005L0#1234[' + encrypt(event + NOW.encode(), KEY_HEX[key])
        seeds["adm-cid-%s-event" % key] = bytes([KEY[key]]) + frame(body)
        body = b'"*NULL"0000L0#1234[' + encrypt(b"]" + NOW.encode(), KEY_HEX[key])
        seeds["null-link-test-%s" % key] = bytes([KEY[key]]) + frame(body)
        # Plaintext the target encrypts itself, inside a frame it builds.
        seeds["framed-adm-cid-%s-plaintext" % key] = bytes([FRAME | ENCRYPT | KEY[key]]) + (
            b'"*ADM-CID"0006R1L2#5678[' + padded(b"#5678|3401 02 007]" + NOW.encode()))
    seeds["framed-null-link-test-aes128-plaintext"] = bytes([FRAME | ENCRYPT]) + b'"*NULL"0000L0#1234[' + padded(b"]" + NOW.encode())
    seeds["adm-cid-aes128-event-no-pad"] = bytes([0]) + frame(
        b'"*ADM-CID"0005L0#1234[' + encrypt_raw(event + NOW.encode(), KEY_HEX["aes128"]))
    seeds["adm-cid-aes128-event-to-unkeyed-input"] = bytes([KEY["none"]]) + frames["e01-encrypted:key1"]
    seeds["adm-cid-plain-event-unkeyed-input"] = bytes([KEY["none"]]) + frames["e01-plain"]
    seeds["adm-cid-plain-decimal-account-dec2hex"] = bytes([KEY["none"] | DEC2HEX]) + frames["e04-plain"]
    seeds["adm-cid-plain-letter-account-dec2hex"] = bytes([KEY["none"] | DEC2HEX]) + frames["e03-plain"]
    seeds["framed-adm-cid-plain-body"] = bytes([FRAME | KEY["none"]]) + b'"ADM-CID"0001L0#1234[#1234|1130 01 015]'
    seeds["framed-adm-cid-plain-body-timestamp"] = bytes([FRAME | KEY["none"]]) + (
        b'"ADM-CID"0002R1L0#12AB[#12AB|3130 01 015]' + NOW.encode())
    seeds["framed-null-link-test-plain-body"] = bytes([FRAME]) + b'"NULL"0000R0L0#1234[]'
    seeds["framed-null-link-test-no-account"] = bytes([FRAME]) + b'"NULL"0000L0[]'
    seeds["framed-sia-dcs-body"] = bytes([FRAME]) + b'"SIA-DCS"0009L0#1234[#1234|NBA015]'
    seeds["framed-ack-body-to-input"] = bytes([FRAME]) + b'"ACK"0001L0#1234[]'

    # Edge cases of the framing: length at its limits, bad CRC, truncation,
    # LF/CR oddities.
    plain = frames["e01-plain"]
    body = plain[9:-1]
    seeds["edge-empty-body"] = bytes([0]) + frame(b"")
    seeds["edge-length-0fff"] = bytes([0]) + frame(b'"ADM-CID"0001L0#1234[#1234|1130 01 015]' + b"_" * (4095 - len(body)))
    seeds["edge-length-1000"] = bytes([0]) + frame(body + b"_" * (4096 - len(body)))
    seeds["edge-length-fff-short-body"] = bytes([0]) + frame(body, length=0xFFF)
    seeds["edge-length-minus-one"] = bytes([0]) + frame(body, length=len(body) - 1)
    seeds["edge-length-lowercase-hex"] = bytes([0]) + frame(body + b"___").replace(b"002A", b"002a", 1)
    seeds["edge-length-not-hex"] = bytes([0]) + plain.replace(b"0027", b"0G27", 1)
    seeds["edge-crc-wrong"] = bytes([0]) + frame(body, crc=0xBEB8)
    seeds["edge-crc-not-hex"] = bytes([0]) + plain.replace(b"BEB9", b"BEBX", 1)
    seeds["edge-truncated-header"] = bytes([0]) + plain[:6]
    seeds["edge-truncated-body"] = bytes([0]) + plain[:30]
    seeds["edge-no-lf"] = bytes([0]) + plain[1:]
    seeds["edge-crlf-end"] = bytes([0]) + plain + b"\n"
    seeds["edge-lf-before-frame"] = bytes([0]) + b"\n" + plain
    seeds["edge-garbage-before-frame"] = bytes([0]) + b"xx\r\n" + plain
    seeds["edge-two-frames"] = bytes([0]) + plain + frames["null-plain"]
    seeds["edge-cr-inside-body"] = bytes([0]) + frame(body.replace(b"1130", b"11\r0"))
    seeds["edge-lf-inside-body"] = bytes([0]) + frame(body.replace(b"1130", b"11\n0"))
    seeds["edge-lf-cr-only"] = bytes([0]) + b"\n\r"
    seeds["edge-encrypted-odd-hex"] = bytes([0]) + frame(frames["e01-encrypted:key1"][9:-2])
    seeds["edge-encrypted-lowercase-hex"] = bytes([0]) + frame(
        frames["e01-encrypted:key1"][9:31] + frames["e01-encrypted:key1"][31:-1].lower())
    seeds["edge-encrypted-not-hex"] = bytes([0]) + frame(frames["e01-encrypted:key1"][9:-2] + b"Z")
    seeds["edge-encrypted-pad-17"] = bytes([0]) + frame(
        b'"*ADM-CID"0005L0#1234[' + encrypt_raw(b"P" * 17 + b"|" + event + NOW.encode(), KEY_HEX["aes128"]))
    return seeds


def receipt_seeds():
    seeds = {}
    for r in VECTORS["receipts"]:
        data = bytes.fromhex(r["receipt_hex"])
        mode = KEY[key_of(r["key"])] | (SENT_ENCRYPTED if r["key"] else 0)
        if r["expected_sequence"] != 1:
            # The target expects sequence 1: renumber the body, let it frame.
            body = data[9:-1]
            seq = b"%04d" % r["expected_sequence"]
            at = body.index(b'"', 1) + 1
            assert body[at:at + 4] == seq
            data = body[:at] + b"0001" + body[at + 4:]
            mode |= FRAME
        case = r["case"].replace("this program's ", "").replace("*ACK", "encrypted ACK").lower()
        name = "vector-" + "".join(c if c.isalnum() else "-" for c in case).strip("-")
        while "--" in name:
            name = name.replace("--", "-")
        seeds[name] = bytes([mode]) + data
    now = NOW.encode()
    plain = {
        "ack-plain": b'"ACK"0001L0#1234[]',
        "ack-plain-timestamp": b'"ACK"0001L0#1234[]' + now,
        "ack-plain-receiver-0": b'"ACK"0001R0L0#1234[]',
        "ack-plain-wrong-account": b'"ACK"0001L0#1235[]',
        "ack-plain-wrong-sequence": b'"ACK"0002L0#1234[]',
        "ack-plain-line-3": b'"ACK"0001L3#1234[]',
        "ack-plain-none-receiver": b'"ACK"0001NoneL0#1234[]',
        "nak-standard-timestamp": b'"NAK"0000R0L0A0[]' + now,
        "nak-standard-no-timestamp": b'"NAK"0000R0L0A0[]',
        "nak-standard-bad-timestamp": b'"NAK"0000R0L0A0[]_24:00:00,12-14-2026',
        "nak-general-timestamp": b'"NAK"0000L0#0[]' + now,
        "nak-for-our-event": b'"NAK"0001L0#1234[]',
        "duh": b'"DUH"0001L0#1234[]',
        "duh-timestamp": b'"DUH"0001L0#1234[]' + now,
    }
    for name, body in plain.items():
        seeds[name] = bytes([KEY["none"]]) + frame(body)
    seeds["ack-plain-for-encrypted-event"] = bytes([SENT_ENCRYPTED]) + frame(plain["ack-plain"])
    seeds["nak-standard-for-encrypted-event"] = bytes([SENT_ENCRYPTED]) + frame(b'"NAK"0001R0L0A0[]' + now)
    for key in ("aes128", "aes192", "aes256"):
        k = KEY_HEX[key]
        seeds["ack-encrypted-%s" % key] = bytes([KEY[key] | SENT_ENCRYPTED]) + frame(
            b'"*ACK"0001L0#1234[' + encrypt(b"]" + now, k))
        seeds["framed-ack-encrypted-%s-plaintext" % key] = bytes([FRAME | ENCRYPT | SENT_ENCRYPTED | KEY[key]]) + (
            b'"*ACK"0001L0#1234[' + padded(b"]" + now))
    k = KEY_HEX["aes128"]
    seeds["ack-encrypted-aes128-no-pipe"] = bytes([SENT_ENCRYPTED]) + frame(
        b'"*ACK"0001L0#1234[' + encrypt_raw(b"PPPPPPPPPPP]" + now, k))
    seeds["ack-encrypted-aes128-no-timestamp"] = bytes([SENT_ENCRYPTED]) + frame(b'"*ACK"0001L0#1234[' + encrypt(b"]", k))
    seeds["ack-encrypted-aes128-stale"] = bytes([SENT_ENCRYPTED]) + frame(
        b'"*ACK"0001L0#1234[' + encrypt(b"]_04:33:00,12-14-2026", k))
    seeds["ack-encrypted-aes128-unkeyed"] = bytes([KEY["none"] | SENT_ENCRYPTED]) + frame(
        b'"*ACK"0001L0#1234[' + encrypt(b"]" + now, k))
    seeds["ack-encrypted-for-plain-event"] = bytes([0]) + frame(b'"*ACK"0001L0#1234[' + encrypt(b"]" + now, k))
    seeds["framed-ack-plain-body"] = bytes([FRAME]) + plain["ack-plain-timestamp"]
    seeds["framed-nak-standard-body"] = bytes([FRAME]) + plain["nak-standard-timestamp"]
    seeds["framed-duh-body"] = bytes([FRAME | SENT_ENCRYPTED]) + plain["duh"]

    ack = frame(plain["ack-plain"])
    seeds["edge-bare-ack"] = bytes([0]) + plain["ack-plain"]
    seeds["edge-crc-wrong"] = bytes([0]) + frame(plain["ack-plain"], crc=0)
    seeds["edge-length-plus-one"] = bytes([0]) + frame(plain["ack-plain"], length=len(plain["ack-plain"]) + 1)
    seeds["edge-length-0fff"] = bytes([0]) + frame(plain["ack-plain"] + b"_" * (4095 - len(plain["ack-plain"])))
    seeds["edge-truncated"] = bytes([0]) + ack[:-5]
    seeds["edge-no-cr"] = bytes([0]) + ack[:-1]
    seeds["edge-two-receipts"] = bytes([0]) + ack + frame(plain["duh"])
    seeds["edge-crlf-end"] = bytes([0]) + ack + b"\n"
    seeds["edge-empty"] = bytes([0])
    return seeds


def encrypt_raw(plain: bytes, key: str) -> bytes:
    """AES CBC of whole blocks as given (no pad, no '|')."""
    plain += b"\0" * (-len(plain) % 16)
    cipher = subprocess.run(
        ["openssl", "enc", "-aes-%d-cbc" % (len(key) * 4), "-K", key, "-iv", "0" * 32, "-nopad"],
        input=plain, capture_output=True, check=True).stdout
    return cipher.hex().upper().encode()


def surgard_seeds():
    heartbeat = b"1011" + b" " * 11 + b"@" + b" " * 4 + DC4
    lines = {
        "event-account-4": b"5011 181234E13001015",
        "event-account-5": b"5011 1812345E13001015",
        "event-account-6": b"5022 18123456R60202999",
        "event-account-7": b"5011 181234567E13001015",
        "event-account-8": b"5993 18ABCDEF12340100000",
        "event-letters-kept": b"5011 771234EX3Y01AB5",
        "event-restore": b"5011 181234R13001015",
        "event-status": b"5011 181234P40101004",
        "event-partly-blank-account": b"5011 18 12 E13001015",
        "refused-blank-account-4": b"5011 18    E13001015",
        "refused-blank-account-8": b"5011 18        E13001015",
        "refused-account-3": b"5011 18123E13001015",
        "refused-account-9": b"5011 18123456789E13001015",
        "refused-only-dc4": b"",
    }
    seeds = {"heartbeat-receiver": bytes([0]) + heartbeat,
             "heartbeat-receiver-02-line-3": bytes([0]) + heartbeat.replace(b"011", b"023", 1),
             "heartbeat-at-one-place-later": bytes([0]) + b"1011" + b" " * 12 + b"@" + b" " * 3 + DC4,
             "heartbeat-letter-receiver": bytes([0]) + heartbeat.replace(b"01", b"0A", 1),
             "edge-ends-in-cr": bytes([0]) + b"5011 181234E1300101\r",
             "edge-no-dc4": bytes([0]) + b"5011 181234E13001015",
             "edge-crlf-after-dc4": bytes([0]) + b"5011 181234E13001015" + DC4 + b"\r\n",
             "edge-two-lines": bytes([0]) + b"5011 181234E13001015" + DC4 + b"5011 181234R13001015" + DC4,
             "edge-empty": bytes([0])}
    for name, line in lines.items():
        seeds[name] = bytes([0]) + line + DC4
    seeds["event-account-decimal-dec2hex"] = bytes([1]) + b"5011 18001015E13001015" + DC4
    seeds["event-account-8-digits-dec2hex"] = bytes([1]) + b"5011 1899999999E13001015" + DC4
    seeds["event-account-letters-dec2hex"] = bytes([1]) + b"5011 1812A4E13001015" + DC4
    return seeds


# Framer targets: mode byte = chunk size - 1 (bits 0-5), resync every third
# chunk (bit 6), reset every fifth (bit 7); see tests/fuzz/FramerFuzz.h.
def surgard_framer_seeds():
    line = b"5011 181234E13001015" + DC4
    heartbeat = b"1011" + b" " * 11 + b"@" + b" " * 4 + DC4
    return {
        "one-line-whole": bytes([63]) + line,
        "one-line-byte-by-byte": bytes([0]) + line,
        "heartbeat-and-lines-in-threes": bytes([2]) + heartbeat + line + line.replace(b"E", b"R"),
        "line-cr-lf-between": bytes([7]) + line + b"\r\n" + line,
        "too-short": bytes([63]) + b"5011 18E130" + DC4 + line,
        "too-long": bytes([63]) + b"5011 18123456789012E13001015" + DC4 + line,
        "no-dc4-then-line": bytes([4]) + b"X" * 40 + line,
        "resync-between-chunks": bytes([0x40 | 9]) + line * 3,
        "reset-between-chunks": bytes([0x80 | 5]) + line * 3,
    }


def dc09_framer_seeds():
    frames = vector_frames()
    plain = frames["e01-plain"]
    encrypted = frames["e01-encrypted:key1"]
    body = b'"NULL"0000L0#1234[]'
    return {
        "plain-whole": bytes([63]) + plain,
        "plain-byte-by-byte": bytes([0]) + plain,
        "encrypted-in-sevens": bytes([6]) + encrypted,
        "two-frames-lf-between": bytes([12]) + plain + b"\n" + frame(body),
        "noise-before-frame": bytes([63]) + b"garbage" + plain,
        "length-longer-than-body": bytes([63]) + frame(body, length=len(body) + 5) + plain,
        "length-zero": bytes([63]) + frame(b"", length=0) + plain,
        "length-not-hex": bytes([63]) + plain.replace(plain[6:10], b"0G27", 1) + plain,
        "longest-body": bytes([63]) + frame(b"_" * 4095),
        "resync-between-chunks": bytes([0x40 | 9]) + plain * 3,
        "reset-between-chunks": bytes([0x80 | 5]) + plain * 3,
    }


def json_text(value) -> bytes:
    return json.dumps(value, indent=4, sort_keys=True).encode() + b"\n"


# File targets: the bytes are the file.
def config_seeds():
    example = (ROOT / "examples/data/config.json").read_bytes()
    relayers = json.loads(example)["config"]
    com = json.loads(json.dumps(relayers[0]))
    com["id"] = 3
    com["inputs"][0].update({"type": 1, "setts": "/dev/ttyS0,9600,8,1,0", "supervision": 60})
    twins = [relayers[0], dict(relayers[1], id=1)]
    return {
        "example": example,
        "zero-bytes": b"",
        "empty-object": b"{}",
        "no-relayers": json_text({"config": []}),
        "com-input": json_text({"config": [com]}),
        "same-id-twice": json_text({"config": twins}),
        "id-not-int": json_text({"config": [dict(relayers[1], id="7")]}),
        "port-not-port": json_text({"config": [dict(relayers[1], remote_port=70000)]}),
        "session-not-protected": json_text({"config": [dict(relayers[0], session="not a key")]}),
        "heartbeat-half": json_text({"config": [dict(relayers[1], heartbeat=2.5)]}),
        "extra-short": json_text({"config": [dict(relayers[1], extra="1,3")]}),
        "not-json": example[:200],
        "top-level-array": b"[]",
    }


def table_seeds():
    example = (ROOT / "examples/data/replacing/Example.json").read_bytes()
    return {
        "example": example,
        "zero-bytes": b"",
        "no-codes": json_text({"title": {"inTitle": "In", "outTitle": "Out"}}),
        "codes-not-array": json_text({"codes": {}}),
        "row-odd-values": json_text({"codes": [{"inCode": "1130", "outCode": -1, "isActive": "yes"},
                                               {"inCode": 1e12, "outCode": 1131.5, "isActive": True}, 7]}),
        "not-json": example[:100],
    }


def users_seeds():
    protected = {"format": "sodium-v1", "data": "AAAA"}
    return {
        "plain-password": json_text({"users": [{"user": "admin", "password": "admin123"}]}),
        "protected-password-wrong": json_text({"users": [{"user": "admin", "password": protected}]}),
        "nobody": json_text({"users": []}),
        "users-not-array": json_text({"users": {}}),
        "user-not-string": json_text({"users": [{"user": 5, "password": "x"}, "admin"]}),
        "zero-bytes": b"",
        "not-json": b'{"users": [',
    }


def accounts_seeds():
    account = {"input": 0, "account": "1234", "first_heard": "2026-12-14T10:00:00.000Z",
               "last_heard": "2026-12-14T11:00:00.000Z", "events": 3, "link_tests": 1,
               "acknowledged": 3, "refused": 0, "supervision": 60, "silent": False,
               "relay": {"count": 3, "mean_ms": 10.5, "p95_ms": 14, "max_ms": 15},
               "last_event": "1 130 01 015", "receiver": "01", "line": "1"}
    silent = dict(account, account="5678", silent=True, silent_since="2026-12-14T11:00:00.000Z",
                  pending="trouble")
    restoring = dict(account, account="9999", pending="restore", last_event="3 350 00 000")
    odd = dict(account, input=-1, account="", events=-5, last_event="x", pending="later",
               first_heard="yesterday")
    return {
        "two-relayers": json_text({"written": "2026-12-14T11:05:00.000Z", "relayers": [
            {"id": 1, "accounts": [account, silent]}, {"id": 2, "accounts": [restoring]}]}),
        "odd-values": json_text({"written": 0, "relayers": [{"id": "1", "accounts": [odd, 5]}, "x"]}),
        "same-relayer-twice": json_text({"relayers": [{"id": 1, "accounts": [account]},
                                                      {"id": 1, "accounts": [silent]}]}),
        "zero-bytes": b"",
        "not-json": b'{"relayers": [{"id": 1',
    }


def settings_seeds():
    return {
        "typical": b"[General]\npath=/home/op/.local/share/Relayer\n\n[interface]\nlanguage=ru\n"
                   b"fontPointSize=12\n\n[startup]\nstartMinimized=true\n\n[journal]\ncbInfo=false\n",
        "values-of-other-types": b"[interface]\nfontPointSize=@Variant(\\0\\0\\0\\x87\\x41\\0\\0\\0)\n"
                                 b"language=@ByteArray(\\xff)\n[General]\neditRelayerWidthRatio=nan\n",
        "font-too-large": b"[interface]\nfontPointSize=99999999999\n",
        "geometry": b"[General]\ngeometry=@ByteArray(\\x1\\xd9\\xd0\\xcb\\0\\x3)\n",
        "no-section-and-junk": b"path\n=\n[[\n\\\n",
        "empty": b"",
    }


def main():
    out = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else ROOT / "tests/fuzz/corpus"
    assert crc16(b"123456789") == int(VECTORS["crc"]["check_123456789"], 16)
    for target, seeds in (("fuzz_DC09", dc09_seeds()), ("fuzz_DC09Receipt", receipt_seeds()),
                          ("fuzz_Surgard", surgard_seeds()), ("fuzz_SurgardFramer", surgard_framer_seeds()),
                          ("fuzz_Dc09Framer", dc09_framer_seeds()), ("fuzz_ConfigFile", config_seeds()),
                          ("fuzz_ReplacementTable", table_seeds()), ("fuzz_UsersFile", users_seeds()),
                          ("fuzz_AccountsFile", accounts_seeds()), ("fuzz_AppSettings", settings_seeds())):
        folder = out / target
        folder.mkdir(parents=True, exist_ok=True)
        for old in folder.iterdir():
            if not old.name.startswith("found-"):
                old.unlink()
        for name, data in seeds.items():
            (folder / name).write_bytes(data)
        print("%s: %d seeds" % (folder, len(seeds)))


if __name__ == "__main__":
    main()
