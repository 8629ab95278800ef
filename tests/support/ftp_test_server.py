#!/usr/bin/python3
"""Test-only FTP server on pyftpdlib: switchable MLSD/EPSV, DOS (IIS) listings, digest commands,
listings that repeat every entry, an endless folder tree.

Run under /usr/bin/python3 (the interpreter that sees python3-pyftpdlib). Listens on 127.0.0.1.
"""
import argparse
import hashlib
import os
import time
import zlib

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.filesystems import AbstractedFS
from pyftpdlib.handlers import FTPHandler, proto_cmds
from pyftpdlib.servers import FTPServer


class DosFS(AbstractedFS):
    """LIST in the IIS/DOS form: "01-15-24  03:04PM       <DIR>          name"."""

    def format_list(self, basedir, listing, ignore_err=True):
        for name in listing:
            try:
                st = self.lstat(os.path.join(basedir, name))
            except OSError:
                if ignore_err:
                    continue
                raise
            stamp = time.strftime("%m-%d-%y  %I:%M%p", time.gmtime(st.st_mtime))
            if os.path.isdir(os.path.join(basedir, name)):
                line = "%s       <DIR>          %s\r\n" % (stamp, name)
            else:
                line = "%s %20d %s\r\n" % (stamp, st.st_size, name)
            yield line.encode("utf8", self.cmd_channel.unicode_errors)


class EndlessFS(AbstractedFS):
    """A folder named "loop" is its parent folder again: with a real (empty) folder "loop" in a
    folder, every folder below lists one more, without end, as a link loop looks on a server
    that lists links as folders. The current folder keeps the path the client asked for."""

    _last = (None, None)

    def ftp2fs(self, ftppath):
        virtual = self.ftpnorm(ftppath)
        real = "/" + "/".join(p for p in virtual.split("/") if p and p != "loop")
        fspath = AbstractedFS.ftp2fs(self, real)
        self._last = (fspath, virtual)
        return fspath

    def chdir(self, path):
        AbstractedFS.chdir(self, path)
        if self._last[0] == path:
            self.cwd = self._last[1]


def listing_twice(base):
    """Every listed entry twice, as a broken or hostile server may send it."""

    class TwiceFS(base):
        def format_list(self, basedir, listing, ignore_err=True):
            for line in base.format_list(self, basedir, listing, ignore_err):
                yield line
                yield line

        def format_mlsx(self, basedir, listing, perms, facts, ignore_err=True):
            for line in base.format_mlsx(self, basedir, listing, perms, facts, ignore_err):
                yield line
                yield line

    return TwiceFS


def digest_of(path, algorithm):
    if algorithm == "XCRC":
        crc = 0
        with open(path, "rb") as f:
            for block in iter(lambda: f.read(1 << 20), b""):
                crc = zlib.crc32(block, crc)
        return "%08X" % crc
    h = hashlib.sha1() if algorithm == "XSHA1" else hashlib.md5()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest().upper()


def make_handler(options):
    commands = dict(proto_cmds)
    if options.no_mlsd:
        commands.pop("MLSD", None)
        commands.pop("MLST", None)
    if options.no_epsv:
        commands.pop("EPSV", None)
    if options.digests != "off":
        for name in ("XSHA1", "XMD5", "XCRC"):
            commands[name] = dict(perm=None, auth=True, arg=True,
                                  help="Syntax: %s <SP> file-name" % name)

    class Handler(FTPHandler):
        proto_cmds = commands

        def _digest(self, algorithm, line):
            name = line[1:-1] if len(line) > 1 and line[0] == '"' and line[-1] == '"' else line
            path = self.fs.ftp2fs(name)
            if not self.fs.validpath(path) or not os.path.isfile(path):
                self.respond("550 %s: No such file" % name)
                return
            value = digest_of(path, algorithm)
            if options.digests == "lower213":
                self.respond("213 %s" % value.lower())
            elif options.digests == "wrong":
                self.respond("250 %s" % ("0" * len(value)))
            else:
                self.respond("250 %s" % value)

        def ftp_XSHA1(self, line):
            self._digest("XSHA1", line)

        def ftp_XMD5(self, line):
            self._digest("XMD5", line)

        def ftp_XCRC(self, line):
            self._digest("XCRC", line)

        def ftp_FEAT(self, line):
            if options.digests != "off":
                self._extra_feats = ["XCRC", "XMD5", "XSHA1"]
            return FTPHandler.ftp_FEAT(self, line)

    if options.dos_list:
        Handler.abstracted_fs = DosFS
    if options.endless_tree:
        Handler.abstracted_fs = EndlessFS
    if options.list_twice:
        Handler.abstracted_fs = listing_twice(Handler.abstracted_fs)
    return Handler


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--root", required=True)
    parser.add_argument("--user", default="drovix")
    parser.add_argument("--password", default="secret")
    parser.add_argument("--no-mlsd", action="store_true")
    parser.add_argument("--no-epsv", action="store_true")
    parser.add_argument("--dos-list", action="store_true")
    parser.add_argument("--list-twice", action="store_true")
    parser.add_argument("--endless-tree", action="store_true")
    parser.add_argument("--digests", choices=["off", "plain", "lower213", "wrong"],
                        default="plain")
    options = parser.parse_args()

    authorizer = DummyAuthorizer()
    authorizer.add_user(options.user, options.password, options.root, perm="elradfmwMT")
    handler = make_handler(options)
    handler.authorizer = authorizer
    handler.permit_foreign_addresses = False
    handler.auth_failed_timeout = 0.1
    server = FTPServer(("127.0.0.1", options.port), handler)
    server.serve_forever()


if __name__ == "__main__":
    main()
