#!/usr/bin/python3
"""The demo's FTP server (pyftpdlib): one user whose home is a temp directory.

Usage: ftpserver.py HOME_DIR PORT_FILE, with the user's name and password in
the environment as DEMO_FTP_USER and DEMO_FTP_PASSWORD (not on the command
line, where other users could read them). Listens on 127.0.0.1 on a free
port and writes that port into PORT_FILE. Active and passive mode both work.
"""
import logging
import os
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


def main():
    home, port_file = sys.argv[1], sys.argv[2]
    authorizer = DummyAuthorizer()
    authorizer.add_user(
        os.environ["DEMO_FTP_USER"], os.environ["DEMO_FTP_PASSWORD"], home, perm="elradfmw"
    )
    handler = FTPHandler
    handler.authorizer = authorizer
    handler.banner = "Quorvel demo FTP server"
    logging.basicConfig(level=logging.INFO, format="ftp server: %(message)s")
    server = FTPServer(("127.0.0.1", 0), handler)
    with open(port_file + ".tmp", "w") as f:
        f.write(str(server.address[1]))
    os.replace(port_file + ".tmp", port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
