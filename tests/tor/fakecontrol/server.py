"""Scripted control-port server for the control-session tests.

Serves the listening socket on fd 3. The script (JSON list in the file named by
VESK_FAKE_CONTROL_SCRIPT) is played for each connection, step by step:
  ["expect", prefix]   read one CRLF line; log it; it must start with prefix
  ["send", text]       send the text (\n written as CRLF unless raw)
  ["raw", text]        send the text exactly
  ["chunks", text, n]  send the text (CRLF as in send) in pieces of n bytes, pausing between
  ["hang"]             answer nothing more until the client goes away
  ["close"]            close the connection
Every line received is appended to VESK_FAKE_CONTROL_LOG; "closed" is logged
when the client goes away.
"""
import json
import os
import socket
import time

script = json.load(open(os.environ["VESK_FAKE_CONTROL_SCRIPT"]))
log = open(os.environ["VESK_FAKE_CONTROL_LOG"], "a", buffering=1)
listener = socket.socket(fileno=3)


def crlf(text):
    return text.replace("\r\n", "\n").replace("\n", "\r\n").encode()


def serve(conn):
    pending = b""

    def read_line():
        nonlocal pending
        while b"\r\n" not in pending:
            data = conn.recv(4096)
            if not data:
                return None
            pending += data
        line, pending = pending.split(b"\r\n", 1)
        return line.decode("latin-1")

    for step in script:
        kind = step[0]
        if kind == "expect":
            line = read_line()
            if line is None:
                break
            log.write(line + "\n")
            if not line.startswith(step[1]):
                log.write("UNEXPECTED\n")
                break
        elif kind == "send":
            conn.sendall(crlf(step[1]))
        elif kind == "raw":
            conn.sendall(step[1].encode())
        elif kind == "chunks":
            data = crlf(step[1])
            for i in range(0, len(data), step[2]):
                conn.sendall(data[i:i + step[2]])
                time.sleep(0.02)
        elif kind == "hang":
            break
        elif kind == "close":
            log.write("closed by server\n")
            return
    # Log whatever else arrives until the client closes.
    while True:
        line = read_line()
        if line is None:
            break
        log.write(line + "\n")
    log.write("closed\n")


while True:
    conn, _ = listener.accept()
    try:
        serve(conn)
    except OSError:
        log.write("closed\n")
    conn.close()
