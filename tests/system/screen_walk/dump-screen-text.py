#!/usr/bin/env python3
"""Asks the screen probe inside the running program for its dump of the visible text and
prints it. Usage: dump-screen-text.py SOCKET"""
import socket
import sys

with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as connection:
    connection.settimeout(30)
    connection.connect(sys.argv[1])
    chunks = []
    while chunk := connection.recv(65536):
        chunks.append(chunk)
sys.stdout.buffer.write(b"".join(chunks))
