#!/usr/bin/python3
"""Sends a raw HTTP request from a file, as whichever account runs it.

  raw_client.py PORT REQUEST_FILE whole
      sends the request, prints the whole answer, up to the server's close
  raw_client.py PORT REQUEST_FILE ORDER COUNT
      sends it COUNT times on new connections and closes each at once at
      ORDER: before_accept (the whole request, closed before the service
      can accept), after_headers (its head, after the service accepted),
      after_body (head, then body, after the service accepted)
"""
import socket
import sys
import time

port, path, order = int(sys.argv[1]), sys.argv[2], sys.argv[3]
request = open(path, "rb").read()
cut = request.index(b"\r\n\r\n") + 4
head, body = request[:cut], request[cut:]


def connect():
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.connect(("127.0.0.1", port))
    return s


if order == "whole":
    s = connect()
    s.sendall(request)
    s.settimeout(30)
    answer = b""
    while True:
        piece = s.recv(65536)
        if not piece:
            break
        answer += piece
    sys.stdout.buffer.write(answer)
    sys.exit(0)

for _ in range(int(sys.argv[4])):
    s = connect()
    if order == "before_accept":
        s.sendall(request)
    elif order == "after_headers":
        time.sleep(0.01)
        s.sendall(head)
    elif order == "after_body":
        time.sleep(0.01)
        s.sendall(head)
        time.sleep(0.01)
        s.sendall(body)
    else:
        sys.exit("unknown order " + order)
    s.close()
time.sleep(0.2)  # the service reads what the last one left behind
